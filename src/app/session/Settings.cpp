#include "app/session/Settings.h"

#include "serial/CommPort.h"

#include <map>
#include <string>
#include <variant>

namespace {

// The settings file's keys besides the window's place, in the order they are read
// and written; a key's default is the value a fresh TSettings holds. The keys the
// file has always held are marked Classic and written at every close; every other
// key is one of ours and goes through WriteOwnKey.
struct HexFileKey {};
enum KeyKind { Own, Classic };
struct SettingKey {
    const char* section;
    const char* key;
    std::variant<bool TSettings::*, std::int32_t TSettings::*, HexFileKey> field;
    KeyKind kind = Own;
};

using S = TSettings;
const SettingKey SettingKeys[] = {
    {"General", "Quitconfimation", &S::Quitconfimation, Classic},
    {"General", "OpenFile", HexFileKey{}, Classic},
    {"Editor", "ChSize", &S::ChSize, Classic},
    {"IO", "IO_Comm_Port", &S::IO_Comm_Port, Classic},
    {"IO", "IO_Comm_Baud", &S::IO_Comm_Baud, Classic},
    {"IO", "IO_Comm_Prog_Baud", &S::IO_Comm_Prog_Baud, Classic},
    {"IO", "IO_Comm_Reset", &S::IO_Comm_Reset, Classic},
    {"IO", "IO_Comm_DTR", &S::IO_Comm_DTR, Classic},
    {"IO", "IO_Comm_RTS", &S::IO_Comm_RTS, Classic},
    {"IO", "IO_Comm_Reset_T", &S::IO_Comm_Reset_T, Classic},
    {"IO", "IO_Comm_wloop", &S::IO_Comm_wloop, Classic},
    {"IO", "IO_Comm_ahead", &S::IO_Comm_ahead, Classic},
    {"IO", "IO_NoInputErr", &S::IO_NoInputErr, Classic},
    {"IO", "IO_Fast_Transfer", &S::IO_Fast_Transfer},
    {"IO", "IO_Wire_Trace", &S::IO_Wire_Trace},
    {"Processor", "Processor_typ", &S::Processor_typ, Classic},
    {"Input", "LineEnd", &S::LineEnd},
    {"Input", "Echo", &S::Echo},
    {"Terminal", "TimeStamps", &S::TimeStamps},
    {"Terminal", "HexView", &S::HexView},
    {"Terminal", "LineDelay", &S::LineDelay},
};

// Merges the lambdas' call operators into one overload set, from which std::visit picks by the
// alternative's type.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

template <class Table> bool InTable(const Table& table, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size();
}

}  // namespace

AnsiString SettingsFileName(const AnsiString& exeName) {
    const auto slash = exeName.find_last_of("/\\");
    const auto dot = exeName.find_last_of('.');
    // A dot counts only after the last separator: "/opt/v1.2/app" has its dot in a folder name and
    // becomes "/opt/v1.2/app.LOG", while "app.exe" becomes "app.LOG".
    const bool hasExtension = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
    return (hasExtension ? exeName.substr(0, dot) : exeName) + ".LOG";
}

void ReadSettings(const TIniFile& ini, TSettings& settings, AnsiString& hexFileName) {
    // Defaults come from a fresh object, not from the caller's, so a missing key resets its field
    // instead of keeping the earlier value.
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

// The classic keys first, all of them, then ours: so that in a section both share,
// ours come after the classic keys, and our own sections come after theirs.
void WriteSettings(TIniFile& ini, const TSettings& settings, const AnsiString& hexFileName) {
    const TSettings defaults;
    for (const KeyKind kind : {Classic, Own})
        for (const SettingKey& k : SettingKeys) {
            if (k.kind != kind) continue;
            const auto write = [&](const std::string& value, const std::string& byDefault) {
                if (kind == Classic) ini.WriteString(k.section, k.key, value);
                else WriteOwnKey(ini, k.section, k.key, value, byDefault);
            };
            const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
            std::visit(Overload{
                           [&](bool TSettings::*m) { write(flag(settings.*m), flag(defaults.*m)); },
                           [&](std::int32_t TSettings::*m) {
                               write(std::to_string(settings.*m), std::to_string(defaults.*m));
                           },
                           [&](HexFileKey) { write(hexFileName, ""); },
                       },
                       k.field);
        }
}

void WriteOwnKey(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value,
                 const std::string& byDefault) {
    if (value != byDefault || ini.ValueExists(section, key)) ini.WriteString(section, key, value);
}

void ReadPortDevices(const TIniFile& ini) {
    std::map<std::string, std::string> devices;
    for (const std::string& name : ini.ReadSection("Ports")) devices[name] = ini.ReadString("Ports", name, "");
    // Runs even when the section lists no names, then with an empty map.
    SetPortDevices(std::move(devices));
}

void WritePortDevices(TIniFile& ini) {
    for (const auto& [name, device] : PortDeviceMap()) WriteOwnKey(ini, "Ports", name, device, "");
}

AnsiString PortNameAt(std::int32_t index) {
    return InTable(PortNames, index) ? AnsiString(PortNames[static_cast<std::size_t>(index)]) : AnsiString();
}

int PortRateAt(std::int32_t index) {
    // 0 marks an unknown index, so a caller must test for it before using the result as a speed.
    return InTable(PortRates, index) ? PortRates[static_cast<std::size_t>(index)] : 0;
}

LineEndChoice LineEndAt(std::int32_t index) {
    // The fallback relies on the first row being the one with empty bytes: a stored 4 or -1 adds
    // nothing to the text.
    return InTable(LineEnds, index) ? LineEnds[static_cast<std::size_t>(index)] : LineEnds[0];
}
