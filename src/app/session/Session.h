// The session with the board, without a window: the port with its watch, the link
// state, the image and the identified layout, the settings and the processor list,
// and every exchange the main window and the waveform window start. The windows
// are thin: their handlers call the members below, and the session tells them what
// to show through a SessionView.
//
// The idle poll takes every byte that is waiting, within a bound of a few
// milliseconds, and hands each to the greeting recogniser while a greeting is
// awaited and to the terminal otherwise. The terminal's bytes, each with the time
// it was read, are handed on once per idle call to whoever joined the session's
// ReceivedHook (JoinReceived): the raw log, the hex view, a plot. When no
// byte is there it asks the view to wait until one arrives, a window event comes,
// or the port's 100 ms read bound has passed, so that a silent line neither holds
// input back nor costs CPU. A port whose device goes away closes itself; the watch
// says so once in the text area and opens the same device again when it is back,
// with one more line.
#pragma once

#include "app/session/CommPortLink.h"
#include "app/session/Programming.h"
#include "app/session/SessionView.h"
#include "app/session/Settings.h"
#include "base/IniFile.h"
#include "base/Strings.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/Protocol.h"
#include "core/bootloader/Processor.h"
#include "core/monitor/FileSender.h"
#include "core/link/WireTrace.h"
#include "core/monitor/LinkState.h"
#include "core/monitor/Received.h"
#include "core/monitor/Terminal.h"
#include "core/monitor/TerminalLog.h"
#include "core/monitor/TimeStamp.h"
#include "core/waveform/Transfer.h"
#include "serial/CommPort.h"
#include "serial/PortWatch.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The state of the main window's unit: the link state, the typed value in
// progress, the chosen HEX file and the identified processor.
struct TUnit1State : TLinkState, TTypedValueState {
    AnsiString HexFileName;
    AnsiString ProcessorText;
};

// The port as a settings change finds it, to tell afterwards whether it is another.
struct PortInUse {
    std::int32_t index = 0;
    AnsiString device;
};

class Session {
public:
    Session(CommPort& port, const AnsiString& settingsFile);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The main window, from its creation to its end.
    void SetView(SessionView* shown) { view = shown; }

    TUnit1State Unit1;
    TSettings Settings;
    THexImage HexImage;
    TProcessorLayout ProcessorLayout;
    // The processor lines of proc.txt, read at the first idle call from the first
    // place that holds it (base/Places.h).
    std::vector<std::string> ProcessorList;

    TIniFile* SettingsFile() { return settingsFile.get(); }
    // True until the first idle call has set the link up.
    bool FirstIdle() const { return firstIdle; }

    // The speeds the stored indexes name; 0 for an index that names none.
    int DefaultSpeed() const { return PortRateAt(Settings.IO_Comm_Baud); }
    int ProgrammingSpeed() const { return PortRateAt(Settings.IO_Comm_Prog_Baud); }

    // The settings at start-up, and at the end with the port given back.
    void LoadSettings();
    void SaveSettingsAndClose();

    // One idle call: the first one reads the processor list, opens the port and
    // starts waiting; every one looks after the port and takes a byte.
    void Poll(bool& done);

    // "Wait for Pic": waiting starts at the next idle call, an armed run is dropped.
    void WaitForPic();
    // Waiting for the greeting starts at the next idle call; nothing else changes.
    void AwaitGreeting();
    // "Stop waiting", while waiting.
    void StopWaiting();
    // "Continue": ESC and 'C', the bootloader starts the firmware.
    void ContinueFirmware();

    // Where "Select HEX-file" opens: the chosen file, or before the first choice the
    // examples folder (found as the processor list is), absolute; empty when none.
    AnsiString HexFileDialogStart() const;
    // A HEX file chosen: it is kept, and the contact forgotten.
    void ChooseHexFile(const AnsiString& path);
    // "Open HEX-file and transfer to Pic": programs at once in contact, else arms the
    // run for the next greeting.
    void TransferOrArm();
    // The programming run on the chosen file, when the link is in terminal mode.
    void RunProgramming();
    // Reads the identification word and shows the processor it names.
    void IdentifyProcessor();

    // The input line's Send: `text` and the chosen line end to the board, when the
    // port is open and no exchange holds it; false when nothing was sent.
    bool SendText(const AnsiString& text);
    // What the input line sent, set apart from the board's text, with its time stamp
    // when time stamps are on.
    void EchoSent(const AnsiString& text);
    // Whether a run, an identification or a capture holds the port now.
    bool PortHeld() const { return held != Hold::None; }
    // The status line as it now stands: "COM2 1200 baud | in contact | Transfer OK,
    // 30720 bytes in 6.9 s (14:58:10) | trace in /home/me/quorvel-trace.txt | device
    // /dev/ttyUSB0".
    std::string StatusLineText() const;
    // The file of the session's wire trace: quorvel-trace.txt beside the settings file.
    std::string TraceFileName() const;

    // The terminal's bytes, with their read times, from the next idle call on: the one
    // place where the board's bytes are handed on besides the text area (the raw log,
    // the hex view, the live plot join it).
    void JoinReceived(ReceivedConsumer* consumer) { received.Join(consumer); }
    void LeaveReceived(ReceivedConsumer* consumer) { received.Leave(consumer); }

    // A log of the session in `path`, added to its end or replacing it; false, with
    // the reason in the status line, when the file does not open.
    bool StartLog(const std::string& path, LogKind kind, bool append);
    void StopLog();
    bool Logging() const { return log.Active(); }

    // Sends the file at `path` through the input line's path at the line's rate,
    // with Settings.LineDelay after each line; false, with a line that says why,
    // when it is not sent.
    bool SendFile(const std::string& path);
    void StopSendingFile();
    bool SendingFile() const { return fileSender.Sending(); }

    // Whether the terminal's next byte starts a line: its last line is empty and
    // no typed value is in progress.
    bool TerminalAtLineStart() const;

    // "Run", and the hidden diagnostic "R", "W" and "E".
    void SendRun();
    void SendDiagnosticRead();
    void SendDiagnosticWrite();
    void SendDiagnosticErase();

    // Before and after the settings dialog: the port is closed and opened again with
    // the settings as they now stand, and the link returns to plain terminal mode.
    PortInUse PortBeforeSettings() const;
    void ApplyPortSettings(const PortInUse& before);

    // The port open for a waveform transfer; false after telling the user it can't be.
    bool PortReadyForTransfer();
    ReceiveOutcome ReceiveWaves(TWaveCapture& capture, TransferView& transferView);
    SendOutcome AskForWaves(TransferView& transferView);

private:
    // What holds the port besides the idle poll, from the start of an exchange to
    // its end: the status line says so and the input line stays disabled.
    enum class Hold { None, Identifying, Programming, Capture };
    class HoldPort;
    // The status line brought up to date, when it changed.
    void ShowLinkStatus();
    // The run on the chosen file, from the loading of the file to its end line.
    RunEnd ProgramChosenFile();
    void PollPort(bool& done);
    const char* LinkStateWord() const;
    // Why nothing can be sent: the port lost or closed; empty when it is open.
    std::string SendOffReason() const;
    void FirstIdleSetUp();
    void WatchPort();
    void StartWaitingNow();
    // One received byte: to the greeting recogniser while one is awaited, else to
    // the terminal; the first byte after a contact ends it.
    void TakeByte(int b, ReceiveTime at);
    // What the input line and a file sent write to the port: how many bytes went.
    std::size_t SendBytes(const AnsiString& bytes);
    void SendFilePiece();
    void EndFileSending(const std::string& how);
    // The log written when it is due; a log whose write failed is taken down.
    void LookAfterLog();
    void TakeLogDown();
    std::string TerminalStatusText() const;
    int ToolsWaitMs() const;
    void GreetByte(int b);
    void Contact();
    void FalseGreeting(BootFailure failure, int came);
    // The identification: why its exchange failed (None when it answered or nothing
    // was sent), and in `came` the byte that came instead.
    BootFailure Identify(int& came);
    // The layout of processor line `index`, taken whole or not at all; its name.
    std::string TakeProcessorLine(int index);
    void ForgetContact();
    // The manual commands act only on an open port with the poll enabled.
    bool CanSendCommands() const;
    // `exchange` with the bootloader on the port, its failures shown in the text area.
    void WithBootloader(const std::function<void(Bootloader&)>& exchange);
    // The line as every byte of the session goes over it: the port, through the
    // trace while the setting is on. Its waits end when the view says the program
    // is asked to end.
    ByteLink& Line();
    // The trace as the setting now stands: begun afresh in its file when it is
    // turned on, ended when it is turned off.
    void ApplyTraceSetting();
    // "Port COM2 (/dev/ttyUSB0)": the name every message uses, and the device it
    // stands for where that is another name.
    AnsiString PortText() const;
    void OpenPortAtStart();
    // One line in the text area: the key, its value and the range of its list.
    void ReportIndexNamesNothing(const char* key, std::int32_t value, const char* what, std::size_t items);

    CommPort& port;
    std::unique_ptr<TIniFile> settingsFile;
    std::string settingsPath;
    CommPortLink portLink;
    // The wire trace and its file, while IO_Wire_Trace is on.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile{nullptr, &std::fclose};
    std::unique_ptr<WireTrace> trace;
    SessionView* view = nullptr;
    PortWatch watch;
    bool firstIdle = true;
    // Where the processor list was found; empty when it is in none of the places.
    std::string processorListPath;
    Hold held = Hold::None;
    // The last run's outcome with its time of day, for the status line.
    std::string lastRun;
    std::string shownStatus;
    std::string shownSendOff;
    ReceivedHook received;
    TimeStamper stamper;
    TerminalLog log;
    // Why the last log did not start or stopped by itself, as the status line says it
    // until the next one.
    std::string logFailure;
    FileSender fileSender;
};
