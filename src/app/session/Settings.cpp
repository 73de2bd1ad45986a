#include "app/session/Settings.h"

#include "serial/CommPort.h"

#include <map>
#include <variant>

namespace {

// The settings file's keys besides the window's place, in the order they are read
// and written; a key's default is the value a fresh TSettings holds. A key marked
// `onlyWhenSet` is written once it differs from its default or the file holds it
// already, so that a file that never used it keeps its shape.
struct HexFileKey {};
struct SettingKey {
    const char* section;
    const char* key;
    std::variant<bool TSettings::*, std::int32_t TSettings::*, HexFileKey> field;
    bool onlyWhenSet = false;
};

using S = TSettings;
const SettingKey SettingKeys[] = {
    {"General", "Quitconfimation", &S::Quitconfimation},
    {"General", "OpenFile", HexFileKey{}},
    {"Editor", "ChSize", &S::ChSize},
    {"IO", "IO_Comm_Port", &S::IO_Comm_Port},
    {"IO", "IO_Comm_Baud", &S::IO_Comm_Baud},
    {"IO", "IO_Comm_Prog_Baud", &S::IO_Comm_Prog_Baud},
    {"IO", "IO_Comm_Reset", &S::IO_Comm_Reset},
    {"IO", "IO_Comm_DTR", &S::IO_Comm_DTR},
    {"IO", "IO_Comm_RTS", &S::IO_Comm_RTS},
    {"IO", "IO_Comm_Reset_T", &S::IO_Comm_Reset_T},
    {"IO", "IO_Comm_wloop", &S::IO_Comm_wloop},
    {"IO", "IO_Comm_ahead", &S::IO_Comm_ahead},
    {"IO", "IO_NoInputErr", &S::IO_NoInputErr},
    {"IO", "IO_Fast_Transfer", &S::IO_Fast_Transfer},
    {"Processor", "Processor_typ", &S::Processor_typ},
    {"Input", "LineEnd", &S::LineEnd},
    {"Input", "Echo", &S::Echo},
    {"Terminal", "TimeStamps", &S::TimeStamps, true},
    {"Terminal", "HexView", &S::HexView, true},
    {"Terminal", "LineDelay", &S::LineDelay, true},
};

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

template <class Table> bool InTable(const Table& table, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size();
}

}  // namespace

AnsiString SettingsFileName(const AnsiString& exeName) {
    const auto slash = exeName.find_last_of("/\\");
    const auto dot = exeName.find_last_of('.');
    const bool hasExtension = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
    return (hasExtension ? exeName.substr(0, dot) : exeName) + ".LOG";
}

void ReadSettings(const TIniFile& ini, TSettings& settings, AnsiString& hexFileName) {
    const TSettings defaults;
    for (const SettingKey& k : SettingKeys) {
        std::visit(Overload{
                       [&](bool TSettings::*m) { settings.*m = ini.ReadBool(k.section, k.key, defaults.*m); },
                       [&](std::int32_t TSettings::*m) {
                           settings.*m = ini.ReadInteger(k.section, k.key, defaults.*m);
                       },
                       [&](HexFileKey) { hexFileName = ini.ReadString(k.section, k.key, ""); },
                   },
                   k.field);
    }
}

void WriteSettings(TIniFile& ini, const TSettings& settings, const AnsiString& hexFileName) {
    const TSettings defaults;
    // A value no key can hold, to tell a missing key from one that is there.
    const std::string absent = "\n";
    const auto skip = [&](const SettingKey& k, bool isDefault) {
        return k.onlyWhenSet && isDefault && ini.ReadString(k.section, k.key, absent) == absent;
    };
    for (const SettingKey& k : SettingKeys) {
        std::visit(Overload{
                       [&](bool TSettings::*m) {
                           if (!skip(k, settings.*m == defaults.*m)) ini.WriteBool(k.section, k.key, settings.*m);
                       },
                       [&](std::int32_t TSettings::*m) {
                           if (!skip(k, settings.*m == defaults.*m)) ini.WriteInteger(k.section, k.key, settings.*m);
                       },
                       [&](HexFileKey) { ini.WriteString(k.section, k.key, hexFileName); },
                   },
                   k.field);
    }
}

void ReadPortDevices(const TIniFile& ini) {
    std::map<std::string, std::string> devices;
    for (const std::string& name : ini.ReadSection("Ports")) devices[name] = ini.ReadString("Ports", name, "");
    SetPortDevices(std::move(devices));
}

void WritePortDevices(TIniFile& ini) {
    for (const auto& [name, device] : PortDeviceMap()) ini.WriteString("Ports", name, device);
}

AnsiString PortNameAt(std::int32_t index) {
    return InTable(PortNames, index) ? AnsiString(PortNames[static_cast<std::size_t>(index)]) : AnsiString();
}

int PortRateAt(std::int32_t index) {
    return InTable(PortRates, index) ? PortRates[static_cast<std::size_t>(index)] : 0;
}

LineEndChoice LineEndAt(std::int32_t index) {
    return InTable(LineEnds, index) ? LineEnds[static_cast<std::size_t>(index)] : LineEnds[0];
}
