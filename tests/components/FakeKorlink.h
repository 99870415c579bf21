// Fake controller drivers for tests, loaded through the component registry like
// the real one. Each scenario is a folder of its own under
// <build>/tests/components/; a test selects one by naming it in
// KALVIX_COMPONENT_PATH (read on every create):
//
//   recording/    ProgID "Norvale.Driver.Korlink.2": a scriptable IKorlink that
//                 logs every call and also answers IID_IFakeKorlink
//   otherprogid/  the same component registered under another ProgID only
//   nointerface/  ProgID "Norvale.Driver.Korlink.2", an object without IKorlink
//   broken/       ProgID "Norvale.Driver.Korlink.2", a library that cannot load
//
// Log lines, one per IKorlink call:
//   SetConnection(<text>) or SetConnection(null)      SetStationAddress(5)
//   ReadData(1,0,44)                                  GetValue(28,4)
//   WriteData(1,68,R4:20)                             WriteData(0,76,UI4[0..1:1,0])
// A single is written with numbers::formatSingle and "."; an array as its element
// type, its bounds and its elements; any other value as VT<code>.
//
// Script: items `key=value` separated by ';' (items without '=' are ignored).
// setScript replaces the script; the text given to SetConnection is applied on
// top of it first, so a test can script the fake by typing a connection text.
//   value.<offset>=<float>       what GetValue gives for VT_R4 at that offset
//   flag.<offset>=<int>          what GetValue gives for VT_I4 at that offset
//   valueblock=array|none|byref  what ReadData gives for area 1: an array of the
//   flagblock=array|none|byref   bytes (default), VT_EMPTY, or VT_BYREF|VT_VARIANT
//                                pointing at such an array (not an array itself)
//   fail.SetConnection=<description>       fail.SetStationAddress=<description>
//   fail.ReadData.<area>=<description>     fail.GetValue.<offset>=<description>
//   fail.WriteData=<description>
// A failing call is still logged; it leaves the description as error information
// and returns E_FAIL.
// Defaults: values 0:12.5 4:55 8:48.25 12:37.5 16:5 20:2.5 24:1.5 28:13.25
// 32:24.12 36:30 40:2024; flags 1 at offsets 0, 8, 16, 24, 32 and 0 at 4, 12,
// 20, 28.
#pragma once

#include "link/KorlinkLib_TLB.h"

#include <string>
#include <vector>

namespace kalvix::test {

// {E2A0C9BC-E4B6-434D-8968-230A809C9CB6}
inline constexpr automation::IID IID_IFakeKorlink{
    0xE2A0C9BC, 0xE4B6, 0x434D, {0x89, 0x68, 0x23, 0x0A, 0x80, 0x9C, 0x9C, 0xB6}};

struct IFakeKorlink : kalvix::automation::IUnknown
{
    virtual std::vector<std::string> callLog() = 0; // one line per IKorlink call
    virtual void clearLog() = 0;
    virtual void setScript(const std::string& script) = 0; // replaces the script
    // Objects of this component library alive now, this one included.
    virtual int liveObjects() = 0;
    // liveObjects() as it stood when this object received its connection text.
    virtual int liveAtSetConnection() = 0;

protected:
    ~IFakeKorlink() = default;
};

// The fake behind a driver reference; empty when it is not one.
inline automation::ComPtr<IFakeKorlink> fakeKorlinkOf(const automation::ComPtr<IKorlink>& driver)
{
    automation::ComPtr<IFakeKorlink> fake;
    if (driver)
        driver.as(IID_IFakeKorlink, fake);
    return fake;
}

} // namespace kalvix::test
