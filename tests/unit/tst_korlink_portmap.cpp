// COMn names through the per-user port map, and device paths left alone.
#include "driver/PortMap.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <optional>

using namespace kalvix::korlink;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv
{
public:
    // The old value is saved in the initializer list, before set() overwrites it. An unset
    // variable is kept as nullopt, apart from one that is set but empty, so that each state can be
    // restored exactly.
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    // Restoring in the destructor also covers a failed QCOMPARE, which returns from the test
    // early. Nested instances undo themselves in reverse order.
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    // Just the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

} // namespace

class tst_korlink_portmap : public QObject
{
    Q_OBJECT

private slots:
    void comNames_data();
    void comNames();
    void mapFolder();
    void devices_data();
    void devices();
};

void tst_korlink_portmap::comNames_data()
{
    QTest::addColumn<QString>("port");
    // Zero can stand for a refusal because COM0 itself is refused, so no accepted name yields it.
    QTest::addColumn<int>("number"); // 0: not a COM name

    QTest::newRow("COM1") << "COM1" << 1;
    QTest::newRow("lower case") << "com12" << 12;
    QTest::newRow("mixed case") << "Com3" << 3;
    QTest::newRow("COM0") << "COM0" << 0;
    QTest::newRow("leading zero") << "COM01" << 0;
    QTest::newRow("no number") << "COM" << 0;
    QTest::newRow("trailing letter") << "COM1a" << 0;
    QTest::newRow("device path") << "/dev/ttyS0" << 0;
    QTest::newRow("similar word") << "COMX1" << 0;
    // 99999999999 does not fit a 32-bit int; it must be refused, not wrapped to some other port.
    QTest::newRow("too large") << "COM99999999999" << 0;
}

void tst_korlink_portmap::comNames()
{
    QFETCH(QString, port);
    QFETCH(int, number);
    QCOMPARE(comPortNumber(port.toStdString()).value_or(0), number);
}

void tst_korlink_portmap::mapFolder()
{
    {
        ScopedEnv map("KALVIX_PORT_MAP", QByteArray("/tmp/kalvix-ports"));
        QCOMPARE(portMapFolder(), fs::path("/tmp/kalvix-ports"));
    }
    {
        ScopedEnv map("KALVIX_PORT_MAP", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", QByteArray("/home/op/cfg"));
        QCOMPARE(portMapFolder(), fs::path("/home/op/cfg/kalvix/ports"));
    }
    {
        // A variable that is set but empty counts as unset, so the lookup moves on. With
        // XDG_CONFIG_HOME cleared too, it ends at .config under HOME.
        ScopedEnv map("KALVIX_PORT_MAP", QByteArray(""));
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", QByteArray("/home/op"));
        QCOMPARE(portMapFolder(), fs::path("/home/op/.config/kalvix/ports"));
    }
}

void tst_korlink_portmap::devices_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device"); // "@" stands for the map folder

    QTest::newRow("mapped, absolute link") << "COM1" << "/dev/pts/7";
    QTest::newRow("mapped, lower case name") << "com1" << "/dev/pts/7";
    // A relative target is taken from the map folder, not from the working directory.
    QTest::newRow("mapped, relative link") << "COM2" << "@/adapters/rs485";
    // The link's target is returned even though nothing needs to exist there.
    QTest::newRow("mapped, dangling link") << "COM4" << "/dev/ttyUSB9";
    // Without a link, COMn falls back to /dev/ttyS with n - 1: COM3 gives ttyS2 and COM10 gives
    // ttyS9.
    QTest::newRow("not in the map") << "COM3" << "/dev/ttyS2";
    QTest::newRow("COM10 not in the map") << "COM10" << "/dev/ttyS9";
    QTest::newRow("device path unchanged") << "/dev/ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("COM0 is a plain name") << "COM0" << "COM0";
}

void tst_korlink_portmap::devices()
{
    QFETCH(QString, port);
    QFETCH(QString, device);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const fs::path map = folder.path().toStdString();
    fs::create_directory(map / "adapters");
    // The links have lower-case names, and both COM1 and com1 must find this one.
    fs::create_symlink("/dev/pts/7", map / "com1");
    fs::create_symlink("adapters/rs485", map / "com2");
    fs::create_symlink("/dev/ttyUSB9", map / "com4");
    ScopedEnv env("KALVIX_PORT_MAP", QByteArray(map.c_str()));

    // The temporary folder's path is known just at run time, so the table's "@" is filled in here.
    device.replace("@", folder.path());
    QCOMPARE(QString::fromStdString(serialDevice(port.toStdString())), device);
}

QTEST_APPLESS_MAIN(tst_korlink_portmap)
#include "tst_korlink_portmap.moc"
