#include "app/session/Settings.h"

#include "serial/CommPort.h"
#include "serial/ModemPulse.h"

#include <algorithm>
#include <map>
#include <variant>

namespace {

// The settings file's keys besides the window's place, in the order they are read
// and written; a key's default is the value a fresh TSettings holds.
struct HexFileKey {};
struct SettingKey {
    const char* section;
    const char* key;
    std::variant<bool TSettings::*, std::int32_t TSettings::*, HexFileKey> field;
    // Written only when it differs from its default or is in the file already, so
    // that a file from before the key stays as it was.
    bool sparse = false;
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
    {"General", "FlashOnChange", &S::FlashOnChange, true},
    {"IO", "IO_Comm_AutoReset", &S::IO_Comm_AutoReset, true},
};

bool HasKey(const TIniFile& ini, const char* section, const std::string& key) {
    for (const std::string& name : ini.ReadSection(section))
        if (name == key) return true;
    return false;
}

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
    for (const SettingKey& k : SettingKeys) {
        const auto kept = [&](auto m) { return !k.sparse || settings.*m != defaults.*m || HasKey(ini, k.section, k.key); };
        std::visit(Overload{
                       [&](bool TSettings::*m) {
                           if (kept(m)) ini.WriteBool(k.section, k.key, settings.*m);
                       },
                       [&](std::int32_t TSettings::*m) {
                           if (kept(m)) ini.WriteInteger(k.section, k.key, settings.*m);
                       },
                       [&](HexFileKey) { ini.WriteString(k.section, k.key, hexFileName); },
                   },
                   k.field);
    }
}

ResetWiring ResetWiringOf(const TSettings& settings) {
    ResetWiring wiring;
    wiring.dtr = settings.IO_Comm_DTR != 0;
    wiring.wired = settings.IO_Comm_Reset != 0 && (wiring.dtr || settings.IO_Comm_RTS != 0);
    // A hand-edited length outside what a reset circuit needs takes the default.
    wiring.ms = settings.IO_Comm_Reset_T > 0 && settings.IO_Comm_Reset_T <= MaxResetMs ? settings.IO_Comm_Reset_T
                                                                                      : TSettings{}.IO_Comm_Reset_T;
    return wiring;
}

namespace {
std::string RecentKey(std::size_t index) { return "File" + std::to_string(index + 1); }
}  // namespace

std::vector<AnsiString> ReadRecentFiles(const TIniFile& ini) {
    std::vector<AnsiString> files;
    for (std::size_t i = 0; i < MaxRecentFiles; ++i) {
        const AnsiString path = ini.ReadString("Recent", RecentKey(i), "");
        if (!path.empty() && std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    }
    return files;
}

// A key that the list no longer fills is emptied rather than left with a file
// that went.
void WriteRecentFiles(TIniFile& ini, const std::vector<AnsiString>& files) {
    for (std::size_t i = 0; i < MaxRecentFiles; ++i) {
        const AnsiString path = i < files.size() ? files[i] : AnsiString();
        if (!path.empty() || HasKey(ini, "Recent", RecentKey(i))) ini.WriteString("Recent", RecentKey(i), path);
    }
}

void RememberRecentFile(std::vector<AnsiString>& files, const AnsiString& path) {
    if (path.empty()) return;
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.insert(files.begin(), path);
    if (files.size() > MaxRecentFiles) files.resize(MaxRecentFiles);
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
