// The driver object against a small Modbus TCP station on 127.0.0.1 run by the
// test itself, whose misbehaviour the test chooses: the mapping of areas to
// registers, the block and its values, writes, and what each fault gives.
#include "driver/Korlink.h"
#include "platform/Utf16.h"
#include "platform/automation/ErrorInfo.h"

#include <modbus/modbus.h>

#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace kalvix;
using namespace kalvix::automation;
using kalvix::korlink::Korlink;
using kalvix::korlink::WordOrder;

namespace {

// A Modbus TCP station on a loopback port, serving holding registers 0..2999
// from its own thread until destroyed.
class LoopbackStation
{
public:
    // Answer replies from the register mapping and Exception refuses with the chosen code. Silent
    // takes the request and keeps the connection open, while CloseConnection takes the request and
    // then drops the client.
    enum class Mode { Answer, Silent, Exception, CloseConnection };

    // Port 0 lets the system pick a free port. A fixed port lets a new station take the place of a
    // destroyed one, as stationGoneAndBack does. The thread starts last, because serve() uses the
    // context, the mapping and the listener from its first pass.
    explicit LoopbackStation(int port = 0)
    {
        context_ = modbus_new_tcp("127.0.0.1", port);
        mapping_ = modbus_mapping_new(0, 0, 3000, 0);
        listener_ = modbus_tcp_listen(context_, 4);
        sockaddr_in address{};
        socklen_t size = sizeof address;
        // With port 0 the real number is known only once the socket is bound, so it is read back
        // here, in network byte order.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackStation()
    {
        // The thread looks at stop_ once per pass and its select() waits at most 20 ms. It has to
        // be joined before the sockets are closed and the mapping is freed, since it uses them
        // until it ends.
        stop_ = true;
        thread_.join();
        if (client_ != -1)
            ::close(client_);
        ::close(listener_);
        modbus_mapping_free(mapping_);
        modbus_free(context_);
    }

    int port() const { return port_; }
    QByteArray connection(const char* options = "") const
    {
        return "tcp:127.0.0.1:" + QByteArray::number(port_) + options;
    }
    // The code is stored before the mode, so a thread that already sees Exception also finds the
    // code that belongs to it.
    void setMode(Mode mode, int exceptionCode = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS)
    {
        exceptionCode_ = exceptionCode;
        mode_ = mode;
    }
    // Counts every request received, whether answered or not, which is how tests tell a retry from
    // a single attempt.
    int requests() const { return requests_; }
    int lastUnitId() const { return lastUnitId_; }

    // The lock covers the whole list, so a reply cannot carry half of a new value. Addresses are
    // not checked here; they must stay within 0..2999.
    void setRegisters(int first, std::initializer_list<std::uint16_t> values)
    {
        std::lock_guard lock(mutex_);
        for (const std::uint16_t v : values)
            mapping_->tab_registers[first++] = v;
    }
    // Splits the word with the driver's own helper. With HighFirst, -4.5 (0xC0900000) puts 0xC090
    // in register `first` and 0 in the one after it.
    void setWord(int first, std::uint32_t word, WordOrder order)
    {
        const auto pair = korlink::registersOfWord(word, order);
        setRegisters(first, {pair[0], pair[1]});
    }
    std::uint16_t reg(int address) const
    {
        std::lock_guard lock(mutex_);
        return mapping_->tab_registers[address];
    }

private:
    // Serves one client at a time. Each pass waits for a new connection or a request, and handles
    // at most one of them.
    void serve()
    {
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop_) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(listener_, &ready);
            if (client_ != -1)
                FD_SET(client_, &ready);
            // Set afresh in every pass, because select() may change it. The 20 ms bound how long
            // the destructor waits for an idle thread.
            timeval wait{0, 20000};
            if (select(std::max(listener_, client_) + 1, &ready, nullptr, nullptr, &wait) <= 0)
                continue;
            // A new connection replaces the current one, so a driver that reconnects is served at
            // once. The pass ends here because `ready` still describes the old descriptor.
            if (FD_ISSET(listener_, &ready)) {
                const int accepted = accept(listener_, nullptr, nullptr);
                if (client_ != -1)
                    ::close(client_);
                client_ = accepted;
                continue;
            }
            // Past the listener check only the client can be the ready descriptor, so it needs no
            // FD_ISSET of its own.
            modbus_set_socket(context_, client_);
            const int length = modbus_receive(context_, query);
            // A peer that has closed its end also shows up here as a failed receive. The client is
            // then forgotten and the station waits for the next connection.
            if (length <= 0) {
                ::close(client_);
                client_ = -1;
                continue;
            }
            // Counted before the mode is applied, so requests met with silence or a dropped
            // connection are included.
            ++requests_;
            // Byte 6 of a Modbus TCP frame is the unit identifier; it follows the transaction id,
            // the protocol id and the length, two bytes each.
            lastUnitId_ = query[6];
            switch (mode_.load()) {
            case Mode::Answer: {
                // modbus_reply() reads the registers for a read request and changes them for a
                // write, so the lock keeps both apart from setRegisters() and reg().
                std::lock_guard lock(mutex_);
                modbus_reply(context_, query, length, mapping_);
                break;
            }
            case Mode::Exception:
                modbus_reply_exception(context_, query, static_cast<unsigned>(exceptionCode_.load()));
                break;
            // The request has been consumed and the socket stays open, so the driver runs into its
            // timeout instead of seeing a closed connection.
            case Mode::Silent:
                break;
            case Mode::CloseConnection:
                ::close(client_);
                client_ = -1;
                break;
            }
        }
    }

    modbus_t* context_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    // Guards the mapping's registers between the test and the station thread. It is mutable so
    // that reg() can be const.
    mutable std::mutex mutex_;
    int listener_ = -1;
    // -1 means no client. Only the station thread touches it until the destructor has joined that
    // thread, so it needs no lock.
    int client_ = -1;
    int port_ = 0;
    // These are atomic because the test changes or reads them while the station thread is running.
    std::atomic<Mode> mode_{Mode::Answer};
    std::atomic<int> exceptionCode_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> lastUnitId_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A Modbus RTU station on the master side of a pseudo-terminal; the driver opens
// the slave side as its serial port. One chosen answer can be made late.
class PtyStation
{
public:
    // The slave side can be opened only after grantpt() and unlockpt(). The context is given the
    // slave's path but is never connected; it works on the master descriptor set below.
    PtyStation()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        device_ = ptsname(master_);
        context_ = modbus_new_rtu(device_.c_str(), 38400, 'N', 8, 2);
        modbus_set_socket(context_, master_);
        // An RTU server needs its own address, since requests for other addresses are ignored. The
        // tests here leave the driver at station 1.
        modbus_set_slave(context_, 1);
        mapping_ = modbus_mapping_new(0, 0, 1100, 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyStation()
    {
        stop_ = true;
        thread_.join();
        // Takes the descriptor away from the context, which leaves closing it to the ::close() at
        // the end.
        modbus_set_socket(context_, -1);
        modbus_mapping_free(mapping_);
        modbus_free(context_);
        ::close(master_);
    }

    // The speed, 8 data bits and 2 stop bits repeat those given to modbus_new_rtu(). Options start
    // with a semicolon, as in \";timeout=100;retries=0\".
    QByteArray connection(const char* options) const
    {
        return "serialPort:" + QByteArray(device_.c_str()) + "/38400/8/2" + options;
    }
    // Request number `request` (counted from 1) is answered `ms` late.
    void answerLate(int request, int ms)
    {
        // The delay is stored before the number, so the thread finds it in place once the number
        // matches.
        lateMs_ = ms;
        lateRequest_ = request;
    }
    int requests() const { return requests_; }
    void setWord(int first, std::uint32_t word)
    {
        // The pair is always stored high word first, so connections to this station must not ask
        // for words=low.
        const auto pair = korlink::registersOfWord(word, WordOrder::HighFirst);
        std::lock_guard lock(mutex_);
        mapping_->tab_registers[first] = pair[0];
        mapping_->tab_registers[first + 1] = pair[1];
    }

private:
    void serve()
    {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(master_, &ready);
            timeval wait{0, 20000};
            if (select(master_ + 1, &ready, nullptr, nullptr, &wait) <= 0)
                continue;
            const int length = modbus_receive(context_, query);
            // Zero stands for a request meant for another address and a negative value for a
            // failed receive. The line stays open in both cases, as there is no client to drop.
            if (length <= 0)
                continue;
            // The count only grows, so a chosen number matches once, and the initial 0 matches
            // nothing. The sleep comes before the lock, so setWord() is not held up; the answer is
            // still sent afterwards, only late.
            if (++requests_ == lateRequest_)
                std::this_thread::sleep_for(std::chrono::milliseconds(lateMs_));
            std::lock_guard lock(mutex_);
            modbus_reply(context_, query, length, mapping_);
        }
    }

    int master_ = -1;
    std::string device_;
    modbus_t* context_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    std::mutex mutex_;
    // Counted from 1 over the station's whole life, so 0 means that no answer is late.
    std::atomic<int> lateRequest_{0};
    std::atomic<int> lateMs_{0};
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

ComPtr<IKorlink> newDriver() { return ComPtr<IKorlink>::attach(new Korlink()); }

// Empty text is passed as null. The UTF-16 copy lives until SetConnection() has returned.
HRESULT connectTo(const ComPtr<IKorlink>& driver, const QByteArray& text)
{
    const std::u16string connection = toUtf16(text.toStdString());
    return driver->SetConnection(connection.empty() ? nullptr : connection.c_str());
}

QString description()
{
    return QString::fromStdString(takeErrorInfo().value_or("<none>"));
}

// The two words as a VT_UI4 array, the form in which the tests write flags. The indices are
// absolute: with lowerBound 1 the elements are 1 and 2.
Variant flagPair(std::uint32_t first, std::uint32_t second, std::int32_t lowerBound = 0)
{
    SafeArray array(VT_UI4, lowerBound, 2);
    array.putElement(lowerBound, first);
    array.putElement(lowerBound + 1, second);
    return Variant::fromArray(std::move(array));
}

} // namespace

// Needed for Variant as a test data column, in addColumn and QFETCH. It must stand at global
// scope, ahead of the first such use.
Q_DECLARE_METATYPE(Variant)

class tst_korlink_driver : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so error text left by one
    // cannot satisfy a check in the next.
    void init() { clearErrorInfo(); }

    void readsBlocksAtTheirRegisters_data();
    void readsBlocksAtTheirRegisters();
    void blockIsTheRegisterBytes();
    void getValueRefusals_data();
    void getValueRefusals();
    void writesAtTheirRegisters_data();
    void writesAtTheirRegisters();
    void writeRefusesOtherValues_data();
    void writeRefusesOtherValues();
    void badAddresses_data();
    void badAddresses();
    void stationAddress_data();
    void stationAddress();
    void callsWithoutConnection();
    void reservedSlots();
    void silentStation();
    void exceptionReply();
    void droppedConnection();
    void stationGoneAndBack();
    void twoThreadsShareTheLine();
    void lateSerialAnswerIsNotTakenForTheNext();
};

void tst_korlink_driver::readsBlocksAtTheirRegisters_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("flagBase");
    QTest::addColumn<int>("valueBase");
    QTest::addColumn<WordOrder>("order");

    QTest::newRow("defaults") << QByteArray() << 0 << 1000 << WordOrder::HighFirst;
    QTest::newRow("low word first") << QByteArray(";words=low") << 0 << 1000 << WordOrder::LowFirst;
    QTest::newRow("other bases") << QByteArray(";flagbase=300;valuebase=2000") << 300 << 2000
                                 << WordOrder::HighFirst;
}

// Byte offsets of an area are halved and added to its base: year at byte 40 is register 1000 + 20
// by default and 2020 with valuebase=2000.
void tst_korlink_driver::readsBlocksAtTheirRegisters()
{
    QFETCH(QByteArray, options);
    QFETCH(int, flagBase);
    QFETCH(int, valueBase);
    QFETCH(WordOrder, order);

    LoopbackStation station;
    station.setWord(valueBase + 0, korlink::wordOfSingle(-4.5f), order);   // outdoor
    station.setWord(valueBase + 20, korlink::wordOfSingle(2024.0f), order); // year at byte 40
    // The halves of this word differ, so a wrong word order would read as 65536 instead of 1.
    station.setWord(flagBase + 16, 1u, order);                             // zavriHU at byte 32
    // All bits set reads the same in either word order; what it checks is that VT_I4 is signed,
    // giving -1.
    station.setWord(flagBase + 4, 0xFFFFFFFFu, order);                     // M1 at byte 8

    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection(options)), S_OK);

    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QCOMPARE(block.vt(), VARTYPE(VT_ARRAY | VT_UI1));
    QCOMPARE(block.array().lowerBound(), 0);
    QCOMPARE(block.array().count(), 44u);
    Variant value;
    QCOMPARE(driver->GetValue(0, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(-4.5f));
    QCOMPARE(driver->GetValue(40, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(2024.0f));
    // Byte 4 was never set at the station, so it shows that neighbouring values do not leak into
    // each other.
    QCOMPARE(driver->GetValue(4, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(0.0f));

    // This read replaces the block of area 1, so the offsets asked for below now count within area
    // 0.
    QCOMPARE(driver->ReadData(0, 0, 36, &block), S_OK);
    QCOMPARE(block.array().count(), 36u);
    QCOMPARE(driver->GetValue(32, VT_I4, &value), S_OK);
    QCOMPARE(value, Variant::fromI4(1));
    QCOMPARE(driver->GetValue(8, VT_I4, &value), S_OK);
    QCOMPARE(value, Variant::fromI4(-1));
    QCOMPARE(driver->GetValue(28, VT_I4, &value), S_OK);
    QCOMPARE(value, Variant::fromI4(0));
    // Only the two reads reached the station; the six GetValue calls were answered from the last
    // block.
    QCOMPARE(station.requests(), 2);
}

void tst_korlink_driver::blockIsTheRegisterBytes()
{
    LoopbackStation station;
    // 0x41AC0000 is 21.5 as a single. The two registers after it only fill out the block, and
    // their four different bytes would expose a swap.
    station.setRegisters(1002, {0x41AC, 0x0000, 0x1234, 0xABCD});
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection()), S_OK);

    // Start byte 4 is register 1002; an odd length takes the high byte of the last register.
    Variant block;
    // Seven bytes need four registers. The low byte of the last one, 0xCD, is cut off.
    QCOMPARE(driver->ReadData(1, 4, 7, &block), S_OK);
    const SafeArray& bytes = block.array();
    QCOMPARE(bytes.count(), 7u);
    const std::uint8_t expected[] = {0x41, 0xAC, 0x00, 0x00, 0x12, 0x34, 0xAB};
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes.data()), 7),
             QByteArray(reinterpret_cast<const char*>(expected), 7));
    Variant value;
    // Offsets count from the start of the block, not of the area: 0 here is byte 4 of area 1.
    QCOMPARE(driver->GetValue(0, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(21.5f));
}

void tst_korlink_driver::getValueRefusals_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("type");
    QTest::addColumn<HRESULT>("status");
    QTest::addColumn<QString>("said");

    QTest::newRow("just past the end") << 44 << int(VT_R4) << DISP_E_BADINDEX
                                       << "offset 44 holds no 32-bit value of the last block (44 bytes from byte 0 of area 1)";
    // 42 lies inside the 44 bytes, but a 32-bit value there would end at byte 46.
    QTest::newRow("half past the end") << 42 << int(VT_R4) << DISP_E_BADINDEX << "offset 42";
    QTest::newRow("negative") << -4 << int(VT_I4) << DISP_E_BADINDEX << "offset -4";
    // Bytes 1 to 4 lie within the block, so the refusal comes from the odd offset alone.
    QTest::newRow("odd") << 1 << int(VT_I4) << DISP_E_BADINDEX << "offset 1";
    // Offset 0 is good in this row and the next, which leaves the type as the only reason to
    // refuse.
    QTest::newRow("double") << 0 << int(VT_R8) << DISP_E_BADVARTYPE << "values of type 5 are not offered";
    QTest::newRow("unsigned") << 0 << int(VT_UI4) << DISP_E_BADVARTYPE << "ask for VT_R4 (4) or VT_I4 (3)";
}

void tst_korlink_driver::getValueRefusals()
{
    QFETCH(int, offset);
    QFETCH(int, type);
    QFETCH(HRESULT, status);
    QFETCH(QString, said);

    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection()), S_OK);
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);

    // Starts with a value, so that the isEmpty() check proves the refused call cleared it.
    Variant value = Variant::fromI4(99);
    QCOMPARE(driver->GetValue(offset, type, &value), status);
    QVERIFY(value.isEmpty());
    const QString text = description();
    QVERIFY2(text.contains(said), qPrintable(text));
    // The block is still there for the right questions.
    QCOMPARE(driver->GetValue(40, VT_R4, &value), S_OK);
}

void tst_korlink_driver::writesAtTheirRegisters_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("offset");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<quint16>>("registers");

    // Byte 68 is register 1000 + 34, and 22.5 is 0x41B40000.
    QTest::newRow("shift setpoint") << QByteArray() << 1 << 68 << Variant::fromR4(22.5f) << 1034
                                    << QList<quint16>{0x41B4, 0x0000};
    QTest::newRow("shift setpoint, low first") << QByteArray(";words=low") << 1 << 68
                                               << Variant::fromR4(22.5f) << 1034
                                               << QList<quint16>{0x0000, 0x41B4};
    QTest::newRow("pump manual on") << QByteArray() << 0 << 76 << flagPair(0, 1) << 38
                                    << QList<quint16>{0, 0, 0, 1};
    // The word order swaps the halves within each word. The two words of the array keep their
    // places.
    QTest::newRow("setback on, low first") << QByteArray(";words=low") << 0 << 84 << flagPair(1, 0)
                                           << 42 << QList<quint16>{1, 0, 0, 0};
    // The lower bound must not shift the data: element 1 goes to registers 42-43 and element 2 to
    // 44-45. The halves 1 and 2 of the first word show their order.
    QTest::newRow("array from index 1") << QByteArray() << 0 << 84 << flagPair(0x00010002, 7, 1)
                                        << 42 << QList<quint16>{1, 2, 0, 7};
    QTest::newRow("value base moved") << QByteArray(";valuebase=2000") << 1 << 64
                                      << Variant::fromR4(-1.0f) << 2032
                                      << QList<quint16>{0xBF80, 0x0000};
}

void tst_korlink_driver::writesAtTheirRegisters()
{
    QFETCH(QByteArray, options);
    QFETCH(int, area);
    QFETCH(int, offset);
    QFETCH(Variant, value);
    QFETCH(int, first);
    QFETCH(QList<quint16>, registers);

    LoopbackStation station;
    // Six marked registers cover the longest write in the table, four registers, with one more on
    // each side.
    station.setRegisters(first - 1, {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE});
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection(options)), S_OK);
    QCOMPARE(driver->WriteData(area, offset, value), S_OK);
    // A pair goes out as one request, so the station never holds one new word beside one old.
    QCOMPARE(station.requests(), 1);
    for (qsizetype i = 0; i < registers.size(); ++i)
        QCOMPARE(station.reg(first + int(i)), registers[i]);
    // Nothing on either side is touched.
    QCOMPARE(station.reg(first - 1), quint16(0xEEEE));
    QCOMPARE(station.reg(first + int(registers.size())), quint16(0xEEEE));
}

// Accepted values are a single or an array of exactly two VT_UI4; the rows here miss that by type,
// by element type or by count.
void tst_korlink_driver::writeRefusesOtherValues_data()
{
    QTest::addColumn<Variant>("value");
    // Static because the by-reference row points to it, and the rows are used after this function
    // has returned.
    static Variant single = Variant::fromR4(1.0f);

    QTest::newRow("integer") << Variant::fromI4(1);
    QTest::newRow("unsigned") << Variant::fromUI4(1);
    QTest::newRow("double") << Variant::fromR8(22.5);
    QTest::newRow("text") << Variant::fromBstr(u"22,5");
    QTest::newRow("empty") << Variant();
    QTest::newRow("null") << Variant::null();
    QTest::newRow("single by reference") << Variant::byRef(&single);
    SafeArray three(VT_UI4, 0, 3);
    QTest::newRow("three words") << Variant::fromArray(three);
    SafeArray one(VT_UI4, 0, 1);
    QTest::newRow("one word") << Variant::fromArray(one);
    // The count and the element size are right here; only the signed element type differs.
    SafeArray signedPair(VT_I4, 0, 2);
    QTest::newRow("signed pair") << Variant::fromArray(signedPair);
    SafeArray singles(VT_R4, 0, 2);
    QTest::newRow("pair of singles") << Variant::fromArray(singles);
}

void tst_korlink_driver::writeRefusesOtherValues()
{
    QFETCH(Variant, value);
    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection()), S_OK);
    // Byte 68 of area 1 takes a single in writesAtTheirRegisters, so the value alone is to blame.
    // The refusal comes before anything is sent.
    QCOMPARE(driver->WriteData(1, 68, value), DISP_E_TYPEMISMATCH);
    QCOMPARE(description(), QString("Type mismatch"));
    QCOMPARE(station.requests(), 0);
}

// Write rows carry a length of 0, which the test does not use.
void tst_korlink_driver::badAddresses_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("said");

    QTest::newRow("read area 2") << QByteArray() << false << 2 << 0 << 44 << "area 2 does not exist";
    QTest::newRow("read negative area") << QByteArray() << false << -1 << 0 << 44 << "area -1 does not exist";
    QTest::newRow("write area 2") << QByteArray() << true << 2 << 64 << 0 << "area 2 does not exist";
    QTest::newRow("read odd start") << QByteArray() << false << 1 << 3 << 4 << "byte 3 of area 1 is not the start of a register";
    QTest::newRow("write odd offset") << QByteArray() << true << 1 << 65 << 0 << "byte 65 of area 1";
    QTest::newRow("read negative start") << QByteArray() << false << 0 << -2 << 4 << "byte -2 of area 0";
    QTest::newRow("read nothing") << QByteArray() << false << 1 << 0 << 0 << "a read of 0 bytes is not possible";
    // 250 bytes are 125 registers, the most that one Modbus read of holding registers can return.
    QTest::newRow("read too much") << QByteArray() << false << 1 << 0 << 251 << "one read takes 1 to 250 bytes";
    // 44 bytes are 22 registers, so the read would end at register 65551.
    QTest::newRow("read past the registers") << QByteArray(";valuebase=65530") << false << 1 << 0 << 44
                                             << "lies beyond register 65535 (the area starts at register 65530)";
    QTest::newRow("write past the registers") << QByteArray(";valuebase=65530") << true << 1 << 72 << 0
                                              << "byte 72 of area 1 lies beyond register 65535";
}

void tst_korlink_driver::badAddresses()
{
    QFETCH(QByteArray, options);
    QFETCH(bool, write);
    QFETCH(int, area);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, said);

    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection(options)), S_OK);
    if (write) {
        // The value itself is one that WriteData takes, which leaves the address as the reason for
        // the refusal.
        QCOMPARE(driver->WriteData(area, start, Variant::fromR4(1.0f)), E_INVALIDARG);
    } else {
        Variant block;
        QCOMPARE(driver->ReadData(area, start, length, &block), E_INVALIDARG);
        QVERIFY(!block.isArray());
    }
    const QString text = description();
    QVERIFY2(text.contains(said), qPrintable(text));
    QCOMPARE(station.requests(), 0);
}

void tst_korlink_driver::stationAddress_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("taken");

    // The rows sit on both sides of each limit: 0 and 1, 247 and 248.
    QTest::newRow("0, the broadcast address") << 0 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("17") << 17 << true;
    QTest::newRow("247") << 247 << true;
    QTest::newRow("248") << 248 << false;
    QTest::newRow("255") << 255 << false;
    QTest::newRow("-1") << -1 << false;
}

void tst_korlink_driver::stationAddress()
{
    QFETCH(int, address);
    QFETCH(bool, taken);

    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection()), S_OK);
    // A known address goes in first, so that a refused one can be shown to leave it in force. The
    // station reports what was really sent.
    QCOMPARE(driver->SetStationAddress(5), S_OK);
    if (taken) {
        QCOMPARE(driver->SetStationAddress(address), S_OK);
    } else {
        QCOMPARE(driver->SetStationAddress(address), E_INVALIDARG);
        QCOMPARE(description(), "station address " + QString::number(address) + " is outside 1 to 247");
    }
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QCOMPARE(station.lastUnitId(), taken ? address : 5);
}

void tst_korlink_driver::callsWithoutConnection()
{
    const auto driver = newDriver();
    Variant block = Variant::fromI4(1);
    QCOMPARE(driver->ReadData(1, 0, 44, &block), E_UNEXPECTED);
    QVERIFY(block.isEmpty());
    QVERIFY(description().contains("no connection"));
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(1.0f)), E_UNEXPECTED);
    QVERIFY(description().contains("no connection"));
    Variant value;
    // GetValue works on the stored block and not on the line, so it reports the missing block and
    // not the missing connection.
    QCOMPARE(driver->GetValue(0, VT_R4, &value), E_FAIL);
    QVERIFY(description().contains("there is no block"));
    // The station address can be given before or after the connection.
    QCOMPARE(driver->SetStationAddress(3), S_OK);
    // A call that succeeds leaves no error information behind.
    QVERIFY(!takeErrorInfo());

    QCOMPARE(driver->SetConnection(nullptr), E_INVALIDARG);
    QVERIFY(description().contains("the connection text is empty"));
}

void tst_korlink_driver::reservedSlots()
{
    const auto driver = newDriver();
    QCOMPARE(driver->Reserved1(), E_NOTIMPL);
    QVERIFY(takeErrorInfo());
    QCOMPARE(driver->Reserved2(), E_NOTIMPL);
    QCOMPARE(driver->Reserved3(), E_NOTIMPL);
}

void tst_korlink_driver::silentStation()
{
    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection(";timeout=100;retries=1")), S_OK);
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);

    station.setMode(LoopbackStation::Mode::Silent);
    // An unanswered read still returns S_OK, without error information. The missing array is the
    // only sign, so callers must check isArray() as well as the status.
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(!block.isArray());
    QVERIFY(!takeErrorInfo());
    // One request from the good read, then two attempts: the first try and the single retry.
    QCOMPARE(station.requests(), 1 + 2);
    // The block of the earlier read is gone with this one.
    Variant value;
    QCOMPARE(driver->GetValue(0, VT_R4, &value), E_FAIL);
    QVERIFY(description().contains("the last read brought none back"));

    // A write has no empty result to show its failure, so here the timeout comes back as an error
    // status.
    const HRESULT written = driver->WriteData(1, 68, Variant::fromR4(1.0f));
    QCOMPARE(written, HRESULT_TIMEOUT);
    const QString text = description();
    QVERIFY2(text.contains("station 1 on TCP connection to 127.0.0.1:" + QString::number(station.port()) +
                           " did not answer the write to registers 1034-1035 within 100 ms (2 attempts)"),
             qPrintable(text));
    QCOMPARE(station.requests(), 3 + 2);

    // A late answer of the silent spell does not pass for the next one.
    station.setMode(LoopbackStation::Mode::Answer);
    station.setWord(1000, korlink::wordOfSingle(7.0f), WordOrder::HighFirst);
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(block.isArray());
    QCOMPARE(driver->GetValue(0, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(7.0f));
}

void tst_korlink_driver::exceptionReply()
{
    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection()), S_OK);
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);

    station.setMode(LoopbackStation::Mode::Exception, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // A refusal is an error, unlike silence. The 44 bytes asked for are registers 1000 to 1021.
    QCOMPARE(driver->ReadData(1, 0, 44, &block), E_FAIL);
    QVERIFY(!block.isArray());
    QCOMPARE(description(), QString("Illegal data address: station 1 refused the read of "
                                    "registers 1000-1021 (exception 2)"));
    QCOMPARE(station.requests(), 2); // an answer, even a refusal, is not retried
    Variant value;
    // The failed read has also discarded the block of the good one before it.
    QCOMPARE(driver->GetValue(0, VT_R4, &value), E_FAIL);

    station.setMode(LoopbackStation::Mode::Exception, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    QCOMPARE(driver->WriteData(0, 84, flagPair(1, 0)), E_FAIL);
    QVERIFY(description().startsWith("Slave device or server failure: station 1 refused the "
                                     "write to registers 42-45"));
}

void tst_korlink_driver::droppedConnection()
{
    LoopbackStation station;
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection(";timeout=200;retries=1")), S_OK);

    station.setMode(LoopbackStation::Mode::CloseConnection);
    Variant block;
    // For a read, a dropped connection looks the same to the caller as silence: S_OK and no array.
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(!block.isArray());
    QVERIFY(!takeErrorInfo());

    // Only failure and the wording are checked, not a particular status.
    QVERIFY(FAILED(driver->WriteData(1, 68, Variant::fromR4(1.0f))));
    const QString text = description();
    QVERIFY2(text.contains("was not confirmed"), qPrintable(text));

    // The next call opens a new connection by itself.
    station.setMode(LoopbackStation::Mode::Answer);
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(block.isArray());
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(3.0f)), S_OK);
    // 3.0 is 0x40400000, so its high half in register 1034 shows that the write arrived.
    QCOMPARE(station.reg(1034), quint16(0x4040));
}

void tst_korlink_driver::stationGoneAndBack()
{
    // Held by pointer so that the station can be destroyed and replaced in the middle of the test,
    // on the port noted below.
    auto station = std::make_unique<LoopbackStation>();
    const int port = station->port();
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station->connection(";timeout=200")), S_OK);
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);

    station.reset();
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(!block.isArray());
    // With nobody listening, a write reports that the line is not ready, while the read above only
    // came back empty.
    QCOMPARE(driver->WriteData(1, 72, Variant::fromR4(1.0f)), HRESULT_NOT_READY);
    const QString text = description();
    QVERIFY2(text.contains("TCP connection to 127.0.0.1:" + QString::number(port) +
                           " cannot be opened: Connection refused"),
             qPrintable(text));

    // A new connection with the same text fails at once while nobody listens.
    const auto second = newDriver();
    QCOMPARE(connectTo(second, "tcp:127.0.0.1:" + QByteArray::number(port)), HRESULT_NOT_READY);
    QVERIFY(description().contains("Connection refused"));

    // The new station starts with zeroed registers, so 12.5 can come only from it. The driver is
    // not given its connection again; the next read has to reopen it.
    station = std::make_unique<LoopbackStation>(port);
    station->setWord(1000, korlink::wordOfSingle(12.5f), WordOrder::HighFirst);
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(block.isArray());
    Variant value;
    QCOMPARE(driver->GetValue(0, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(12.5f));
}

void tst_korlink_driver::twoThreadsShareTheLine()
{
    LoopbackStation station;
    station.setWord(1000, korlink::wordOfSingle(5.5f), WordOrder::HighFirst);
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection()), S_OK);

    // Unserialised, the two threads would mix their frames on the one socket.
    constexpr int rounds = 300;
    std::atomic<int> goodReads = 0;
    std::atomic<int> goodWrites = 0;
    std::thread poller([&] {
        for (int i = 0; i < rounds; ++i) {
            Variant block;
            Variant value;
            // The writes go to registers 1034-1035, outside the block of 1000-1021, so each read
            // must find 5.5. GetValue also shows that a write in between leaves the block alone.
            if (driver->ReadData(1, 0, 44, &block) == S_OK && block.isArray() &&
                driver->GetValue(0, VT_R4, &value) == S_OK && value == Variant::fromR4(5.5f))
                ++goodReads;
        }
    });
    for (int i = 0; i < rounds; ++i)
        if (driver->WriteData(1, 68, Variant::fromR4(float(i))) == S_OK)
            ++goodWrites;
    // No QCOMPARE may come before this join: a failing one returns from the function, and
    // destroying a thread that is still joinable ends the program.
    poller.join();
    QCOMPARE(goodReads.load(), rounds);
    QCOMPARE(goodWrites.load(), rounds);
    // Exactly one request per call, so no read or write succeeded only through a retry.
    QCOMPARE(station.requests(), 2 * rounds);
}

void tst_korlink_driver::lateSerialAnswerIsNotTakenForTheNext()
{
    // RTU has no transaction id: an answer that comes after its timeout (here
    // within a second timeout, which the driver waits out) would otherwise meet
    // the next request and be taken for its answer.
    PtyStation station;
    station.setWord(1000, korlink::wordOfSingle(-4.5f));
    station.setWord(16, 1u);
    const auto driver = newDriver();
    QCOMPARE(connectTo(driver, station.connection(";timeout=100;retries=0")), S_OK);

    // The answer comes 150 ms after the request, 50 ms after the driver has given up on it.
    station.answerLate(1, 150);
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(!block.isArray());
    // This asks for 36 bytes where the late answer carries 44. The 1 at byte 32, register 16,
    // shows that the block is the one asked for.
    QCOMPARE(driver->ReadData(0, 0, 36, &block), S_OK);
    QVERIFY(block.isArray());
    Variant value;
    QCOMPARE(driver->GetValue(32, VT_I4, &value), S_OK);
    QCOMPARE(value, Variant::fromI4(1));

    // Two writes of the same size: the first one's late acknowledgement must
    // not pass for the second one's.
    station.answerLate(3, 150);
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(1.0f)), HRESULT_TIMEOUT);
    QVERIFY(description().contains("did not answer the write to registers 1034-1035 within 100 ms"));
    // Byte 64 is registers 1032-1033, next to those of the write that timed out.
    QCOMPARE(driver->WriteData(1, 64, Variant::fromR4(2.0f)), S_OK);
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QVERIFY(block.isArray());
    QCOMPARE(driver->GetValue(0, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(-4.5f));
    // Three reads and two writes, one request each, as retries=0 allows no second attempt.
    QCOMPARE(station.requests(), 5);
}

// The tests run without a Qt application object, so nothing here may depend on an event loop.
QTEST_APPLESS_MAIN(tst_korlink_driver)
#include "tst_korlink_driver.moc"
