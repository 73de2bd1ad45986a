// pty_bridge: a gpsim module that puts the simulated chip's serial line on a
// pseudo-terminal, so that a program on the pty talks to the chip as to a board on
// a USB serial adapter.
//
// How it works
//   Two pins carry the line: `rx` takes what the chip's TX pin sends, `tx` drives
//   the chip's RX pin. Both carry 8N1 frames timed in simulated instruction
//   cycles, at the speed that the program on the pty's other end has set: the
//   bridge reads it from the pty's termios (the master shows the slave's) at the
//   start of every frame, both ways. A chip at another speed therefore sees and
//   sends garbled bytes, as on a real line.
//
//   Time: the chip's instruction rate is gpsim's (its clock as the oscillator
//   control register sets it, a quarter of it per cycle), times four while the
//   chip runs its internal oscillator through the PLL, which gpsim does not
//   model: PLLEN is set and the system clock is the primary one (SCS = 00).
//   gpsim keeps no SCS bits, so the bridge remembers what the program wrote. Every millisecond of simulated time the bridge looks at the pty and
//   sleeps until wall time has caught up, so simulated time never runs ahead of
//   wall time and a second of the chip's loops lasts a second.
//
//   Receiving from the chip: a falling edge on an idle line starts a frame; the
//   bridge samples the middle of each bit as the PC's UART would. A frame whose
//   stop bit is low reaches the pty as 0x00, as a tty reports a framing error.
//   Sending to the chip: bytes from the pty wait 1 ms (a USB adapter's latency)
//   and then go out one frame after the other.
//
//   Reset: a pty has no reset line, so opening it stands in for the reset
//   button: 100 ms after the pty's slave has been opened (the opener's time to set
//   the port up; every open counts, as inotify tells them, also one right after a
//   close that the hang-up state never showed) the chip gets a master-clear reset, with its special function
//   registers as a real one leaves them, and starts from its reset vector. What
//   the chip sends while nobody has the slave open, and between the open and the
//   reset, is dropped, so that an opener hears the greeting first. SIGUSR1 resets
//   the chip too. SIGINT, SIGTERM and SIGHUP remove the link and end gpsim.
//
//   gpsim 0.31's PIC18 parts need repairs, made when the module loads (after the
//   program has been loaded), by the part's name: the write latches get the real
//   row size (gpsim gives every PIC18 four one-word latches), blank words read
//   0xFFFF as on the chip (gpsim reads 0x3FFF), a crystal part gets the clock after
//   its PLL, a part that gpsim gives another part's device ID gets its own, a part
//   that gpsim gives less RAM than the chip has gets the rest, and a reset no
//   longer halts the simulation. gpsim erases a block to 0x0000; the
//   bridge watches EECON1 and, once an erase has finished, sets the block to
//   0xFFFF before the chip runs on. gpsim still never writes the word 0x7FFF,
//   which marks an unused latch.
#define IN_MODULE

#include <gpsim/16bit-processors.h>
#include <gpsim/breakpoints.h>
#include <gpsim/gpsim_time.h>
#include <gpsim/modules.h>
#include <gpsim/packages.h>
#include <gpsim/pic-instructions.h>
#include <gpsim/processor.h>
#include <gpsim/stimuli.h>
#include <gpsim/trigger.h>
#include <gpsim/value.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "serial/LineSpeeds_posix.h"

namespace {

// Registers of the PIC18 parts this bridge is used with.
constexpr unsigned OscconAddress = 0xFD3;
constexpr unsigned SystemClock = 0x03;  // OSCCON's SCS: 00 = the primary oscillator
constexpr unsigned OsctuneAddress = 0xF9B;
constexpr unsigned PllEnable = 0x40;    // OSCTUNE: the PLL for the internal oscillator
constexpr unsigned Eecon1Address = 0xFA6;
// The special function registers; a master-clear reset leaves RCON's and
// STKPTR's flags and sets the others as a power-on reset does.
constexpr unsigned FirstSfr = 0xF60;
constexpr unsigned LastSfr = 0xFFF;
constexpr unsigned RconAddress = 0xFD0;
constexpr unsigned StkptrAddress = 0xFFC;
// gpsim's reset of TXSTA, and any write to it from outside the program, stalls
// the transmitter of the parts that run from a crystal for good, and its reset
// of TXREG sends a byte: both are left as they are (the transmitter stops all
// the same, with RCSTA's SPEN). A reset in the middle of a frame, either way,
// leaves gpsim's EUSART stuck in it, so the reset waits (up to 0.1 s) until the
// frames on the line are over; the bridge sends nothing new meanwhile.
constexpr unsigned TxstaAddress = 0xFAC;
constexpr unsigned TxregAddress = 0xFAD;
constexpr unsigned TransmitEnable = 0x20;      // TXSTA's TXEN
constexpr unsigned ShiftRegisterEmpty = 0x02;  // TXSTA's TRMT
constexpr double ResetWait = 0.0005;
constexpr int MaxResetWaits = 200;             // 0.1 s: the application may keep sending
constexpr unsigned EraseBits = 0x80 | 0x40 | 0x10 | 0x02;  // EEPGD, CFGS, FREE, WR
constexpr unsigned FlashErase = 0x80 | 0x10 | 0x02;        // EEPGD, FREE, WR: erase flash
constexpr unsigned EraseBlockBytes = 64;
constexpr double EraseStall = 0.002;    // gpsim's time of a flash erase, in its own clock

constexpr int ResetRate = 1200;             // the line until a program sets its speed
constexpr double SecondsPerPace = 0.001;    // how often the pty is looked at
constexpr double LineLatency = 0.001;       // from the pty to the chip's RX pin
constexpr double ResetAfterOpen = 0.100;    // the opener sets the port up meanwhile
constexpr double MaxLag = 0.100;            // wall time ahead by more is forgotten

constexpr unsigned BlankWord = 0xFFFF;  // erased flash

std::atomic<bool> resetRequested{false};
std::atomic<bool> quitRequested{false};

void OnReset(int) { resetRequested = true; }
void OnQuit(int) { quitRequested = true; }

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// gpsim keeps these protected; a derived class may name them, and a pointer to
// the member then reaches them in any object.
struct OpcodeAccess : invalid_instruction {
    static unsigned& Of(instruction& i) { return i.*(&OpcodeAccess::opcode); }
};
struct LatchAccess : TBL_MODULE {
    static int& Count(TBL_MODULE& t) { return t.*(&LatchAccess::num_write_latches); }
    static unsigned*& Latches(TBL_MODULE& t) { return t.*(&LatchAccess::write_latches); }
};

// What gpsim 0.31 gets wrong or leaves out of a part, by its processor name.
struct PartModel {
    const char* name;
    int writeRow;            // bytes of one flash write; gpsim gives every part 8
    unsigned deviceId;       // the real part's device ID word where gpsim's differs, else 0
    double crystalClock;     // the clock after the PLL for a part that runs from a crystal, else 0
    bool internalPllModeled; // gpsim itself multiplies the internal oscillator by the PLL
    unsigned ramBytes;       // the real part's general purpose RAM, from 0x000
};

constexpr PartModel Parts[] = {
    {"p18f2420", 32, 0x1140, 0, false, 768},  {"p18f2520", 32, 0x1100, 0, false, 1536},
    {"p18f4420", 32, 0x10C0, 0, false, 768},  {"p18f4520", 32, 0x1080, 0, false, 1536},
    {"p18f2221", 8, 0, 0, false, 512},        {"p18f2321", 8, 0, 0, false, 512},
    {"p18f4221", 8, 0, 0, false, 512},        {"p18f4321", 8, 0, 0, false, 512},
    {"p18f2525", 64, 0, 0, false, 3968},      {"p18f2620", 64, 0, 0, false, 3968},
    {"p18f4620", 64, 0x0C00, 0, false, 3968}, {"p18f1220", 8, 0, 32e6, false, 256},
    {"p18f1320", 8, 0, 32e6, false, 256},     {"p18f2455", 32, 0, 32e6, false, 2048},
    {"p18f2550", 32, 0, 32e6, false, 2048},   {"p18f4455", 32, 0, 32e6, false, 2048},
    {"p18f4550", 32, 0, 32e6, false, 2048},   {"p18f26k22", 64, 0x5440, 0, true, 3896},
    {"p18f242", 8, 0x0480, 18.432e6, false, 768}, {"p18f252", 8, 0x0400, 18.432e6, false, 1536},
    {"p18f442", 8, 0x04A0, 18.432e6, false, 768}, {"p18f452", 8, 0x0420, 18.432e6, false, 1536},
    {"p18f248", 8, 0x0800, 18.432e6, false, 768}, {"p18f258", 8, 0x0840, 18.432e6, false, 1536},
    {"p18f448", 8, 0x0820, 18.432e6, false, 768}, {"p18f458", 8, 0x0860, 18.432e6, false, 1536},
    {"p18f6520", 8, 0, 18.432e6, false, 2048}, {"p18f14k22", 16, 0x4F20, 0, true, 512},
};

const PartModel* ModelOf(const std::string& processor) {
    for (const PartModel& part : Parts)
        if (processor == part.name) return &part;
    return nullptr;
}

// The device ID that tblrd and the bridge's own report see: gpsim asks the
// processor's virtual get_device_id(); the bridge puts this function into the
// processor's table of virtual functions instead.
unsigned trueDeviceId = 0;
unsigned TrueDeviceId(_16bit_processor*) { return trueDeviceId; }

bool ReplaceDeviceId(_16bit_processor* cpu, unsigned id) {
    // Under the Itanium C++ ABI a pointer to a virtual member function holds
    // 1 + the function's byte offset in the table.
    auto member = &_16bit_processor::get_device_id;
    std::uintptr_t raw = 0;
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw & 1) == 0) return false;
    void** table = *reinterpret_cast<void***>(cpu);
    void** slot = table + (raw - 1) / sizeof(void*);
    const long page = sysconf(_SC_PAGESIZE);
    auto* first = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) & ~static_cast<std::uintptr_t>(page - 1));
    if (mprotect(first, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE) != 0) return false;
    trueDeviceId = id;
    *slot = reinterpret_cast<void*>(&TrueDeviceId);
    mprotect(first, static_cast<std::size_t>(page), PROT_READ);
    return true;
}

class PtyBridge;

// A pin of the line. The input pin is pulled up, as a serial adapter's receive
// input is, so that a chip pin that is not driven reads as an idle line.
class LinePin : public IO_bi_directional_pu {
public:
    LinePin(PtyBridge* bridge, const std::string& name, bool input);
    void setDrivenState(bool state) override;
    void Drive(bool high) { putState(high); }

private:
    PtyBridge* bridge;
    bool input;
};

// One pending callback at a simulated cycle.
class Timer : public TriggerObject {
public:
    using Handler = void (PtyBridge::*)();
    Timer(PtyBridge* bridge, Handler handler) : bridge(bridge), handler(handler) {}
    // gpsim ignores a break at the present cycle or before, and the callback
    // would never come: such a break is made for the next cycle.
    void At(std::uint64_t cycle) {
        Cancel();
        pending = get_cycles().set_break(std::max(cycle, get_cycles().get() + 1), this);
    }
    void Cancel() {
        if (pending) get_cycles().clear_break(this);
        pending = false;
    }
    void callback() override;
    void callback_print() override { std::puts(" pty_bridge timer"); }

private:
    PtyBridge* bridge;
    Handler handler;
    bool pending = false;
};

// Stands in a register's place and passes everything on; it tells the bridge
// what the program wrote.
class RegisterWatch : public BreakpointRegister {
public:
    using Handler = void (PtyBridge::*)(unsigned written, unsigned now);
    RegisterWatch(PtyBridge* bridge, Handler handler, Processor* cpu, unsigned address);
    void put(unsigned int value) override;
    void setbit(unsigned int bit, bool value) override;

private:
    PtyBridge* bridge;
    Handler handler;
    unsigned written = 0;
};

class LinkPath : public String {
public:
    explicit LinkPath(PtyBridge* bridge) : String("link", "", "symbolic link to the pty"), bridge(bridge) {}
    void set(const char* path, int len = 0) override;
    void set(Value* v) override;

private:
    PtyBridge* bridge;
};

class PtyBridge : public Module {
public:
    explicit PtyBridge(const char* name);
    ~PtyBridge() override;

    static Module* Construct(const char* name) { return new PtyBridge(name ? name : "pty_bridge"); }

    void LineChanged(bool high);
    void MakeLink(const std::string& path);

    void Pace();
    void TransmitStep();
    void ReceiveSample();
    void Reset();
    void FlashControlWritten(unsigned written, unsigned now);
    void OscillatorControlWritten(unsigned written, unsigned now);
    void EraseFinished();

private:
    void RepairProcessor();
    void CompleteRam();
    double CyclesPerSecond();
    std::uint64_t CyclesIn(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * CyclesPerSecond())); }
    int LineRate();
    bool OpenedSince();
    void PollPty();
    void ToPty(unsigned char byte);
    void StartFrame();
    void Quit();

    _16bit_processor* cpu = nullptr;
    const PartModel* model = nullptr;
    int master = -1;
    int opens = -1;  // inotify: the opens of the slave
    std::string slavePath;
    std::string linkPath;
    LinkPath* linkAttribute = nullptr;
    LinePin* rx = nullptr;  // from the chip's TX pin
    LinePin* tx = nullptr;  // to the chip's RX pin

    Timer paceTimer{this, &PtyBridge::Pace};
    Timer transmitTimer{this, &PtyBridge::TransmitStep};
    Timer receiveTimer{this, &PtyBridge::ReceiveSample};
    Timer resetTimer{this, &PtyBridge::Reset};
    Timer eraseTimer{this, &PtyBridge::EraseFinished};
    int resetWaits = 0;  // turns the reset has waited for the transmitter
    unsigned erasedBlock = 0;
    unsigned systemClock = 0;  // SCS as the program wrote it

    // Pacing: simulated seconds since the anchor against wall seconds since it.
    double wallAnchor = 0;
    double simulatedSeconds = 0;
    std::uint64_t lastPaceCycle = 0;

    bool slaveOpen = false;
    bool listening = false;  // open, and the chip reset since

    // Bytes from the pty on their way to the chip.
    struct Pending {
        unsigned char byte;
        std::uint64_t notBefore;
    };
    std::deque<Pending> toChip;
    bool sending = false;
    unsigned char sendByte = 0;
    int sendBit = 0;
    std::uint64_t sendStart = 0;
    double sendBitCycles = 0;

    // The frame the chip is sending.
    enum class Receive { Idle, Frame, WaitIdle } receive = Receive::Idle;
    bool lineHigh = true;
    std::uint64_t receiveStart = 0;
    double receiveBitCycles = 0;
    int receiveBit = 0;
    unsigned receiveByte = 0;
};

LinePin::LinePin(PtyBridge* bridge, const std::string& name, bool input)
    : IO_bi_directional_pu(name.c_str()), bridge(bridge), input(input) {
    if (input) {
        update_direction(IOPIN::DIR_INPUT, true);
        update_pullup('1', false);
    } else {
        update_direction(IOPIN::DIR_OUTPUT, true);
        putState(true);
    }
}

void LinePin::setDrivenState(bool state) {
    const bool was = getDrivenState();
    IO_bi_directional_pu::setDrivenState(state);
    if (input && state != was) bridge->LineChanged(state);
}

void Timer::callback() {
    pending = false;
    (bridge->*handler)();
}

RegisterWatch::RegisterWatch(PtyBridge* bridge, Handler handler, Processor* cpu, unsigned address)
    : BreakpointRegister(cpu, nullptr, cpu->registers[address]), bridge(bridge), handler(handler) {
    written = get_value();
    replace(cpu, address);
}

void RegisterWatch::put(unsigned int value) {
    BreakpointRegister::put(value);
    written = value;
    (bridge->*handler)(written, get_value());
}

void RegisterWatch::setbit(unsigned int bit, bool value) {
    BreakpointRegister::setbit(bit, value);
    written = value ? written | 1u << bit : written & ~(1u << bit);
    (bridge->*handler)(written, get_value());
}

void LinkPath::set(const char* path, int len) {
    String::set(path, len);
    bridge->MakeLink(getVal());
}

void LinkPath::set(Value* v) {
    String::set(v);
    bridge->MakeLink(getVal());
}

PtyBridge::PtyBridge(const char* name) : Module(name, "serial line to a pseudo-terminal") {
    create_pkg(2);
    rx = new LinePin(this, std::string(name) + ".rx", true);
    tx = new LinePin(this, std::string(name) + ".tx", false);
    assign_pin(1, rx);
    assign_pin(2, tx);
    addSymbol(rx);
    addSymbol(tx);
    linkAttribute = new LinkPath(this);
    addSymbol(linkAttribute);

    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty_bridge: no pty");
    } else {
        slavePath = ptsname(master);
        // Raw, so that the bytes pass unchanged, and at the line's reset speed
        // until a program sets its own. Opened and closed once, so that the master
        // reports a hang-up from now on until somebody opens the slave.
        const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            termios t{};
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            cfsetispeed(&t, SpeedOfRate(ResetRate));
            cfsetospeed(&t, SpeedOfRate(ResetRate));
            tcsetattr(slave, TCSANOW, &t);
            close(slave);
        }
        std::printf("pty_bridge: %s\n", slavePath.c_str());
        // Every open of the slave, also one that follows a close within the same
        // look at the pty, which the hang-up state alone would not show.
        opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (opens >= 0 && inotify_add_watch(opens, slavePath.c_str(), IN_OPEN) < 0) {
            close(opens);
            opens = -1;
        }
    }

    std::signal(SIGUSR1, OnReset);
    std::signal(SIGINT, OnQuit);
    std::signal(SIGTERM, OnQuit);
    std::signal(SIGHUP, OnQuit);

    RepairProcessor();
    if (cpu)
        std::printf("pty_bridge: %s, device ID 0x%04X\n", cpu->name().c_str(), cpu->get_device_id());
    std::fflush(stdout);
    wallAnchor = WallSeconds();
    lastPaceCycle = get_cycles().get();
    paceTimer.At(lastPaceCycle + CyclesIn(SecondsPerPace));
}

PtyBridge::~PtyBridge() {
    paceTimer.Cancel();
    transmitTimer.Cancel();
    receiveTimer.Cancel();
    resetTimer.Cancel();
    eraseTimer.Cancel();
    if (!linkPath.empty()) unlink(linkPath.c_str());
    if (master >= 0) close(master);
    if (opens >= 0) close(opens);
    removeSymbol(linkAttribute);
    delete linkAttribute;
}

void PtyBridge::RepairProcessor() {
    cpu = dynamic_cast<_16bit_processor*>(get_active_cpu());
    if (!cpu) {
        std::fprintf(stderr, "pty_bridge: load a PIC18 processor and its program first\n");
        return;
    }
    cpu->setBreakOnReset(false);

    model = ModelOf(cpu->name());
    if (!model) std::fprintf(stderr, "pty_bridge: %s is not a part the bridge knows; its flash is left as gpsim has it\n",
                             cpu->name().c_str());
    if (model) {
        const int words = model->writeRow / 2;
        unsigned*& latches = LatchAccess::Latches(cpu->tbl);
        delete[] latches;
        latches = new unsigned[words];
        for (int i = 0; i < words; ++i) latches[i] = LATCH_MT;
        LatchAccess::Count(cpu->tbl) = words;
        if (model->crystalClock > 0) cpu->set_frequency(model->crystalClock);
        if (model->deviceId && !ReplaceDeviceId(cpu, model->deviceId))
            std::fprintf(stderr, "pty_bridge: the device ID stays gpsim's\n");
        CompleteRam();
    }

    // The watches stay in the register map for the processor's life, as gpsim's
    // own breakpoints do.
    new RegisterWatch(this, &PtyBridge::FlashControlWritten, cpu, Eecon1Address);
    new RegisterWatch(this, &PtyBridge::OscillatorControlWritten, cpu, OscconAddress);

    OpcodeAccess::Of(cpu->bad_instruction) = BlankWord;
    for (unsigned i = 0; i < cpu->program_memory_size(); ++i) {
        instruction* word = cpu->program_memory[i];
        if (word && word->isa() == instruction::INVALID_INSTRUCTION) OpcodeAccess::Of(*word) = BlankWord;
    }
}

// Some of gpsim's models hold less RAM than their chips (the p18f4420, 242, 442,
// 248 and 448 512 bytes of the 768): the rest is added, so that the bootloader
// built for the chip finds all of it (its fast transfer takes blocks up to the end
// of the chip's RAM), and the bridge says so.
void PtyBridge::CompleteRam() {
    unsigned missing = model->ramBytes;
    for (unsigned a = 0; a < model->ramBytes && missing == model->ramBytes; ++a)
        if (!cpu->registers[a] || cpu->registers[a]->isa() == Register::INVALID_REGISTER) missing = a;
    if (missing == model->ramBytes) return;
    cpu->add_file_registers(missing, model->ramBytes - 1, 0);
    std::printf("pty_bridge: gpsim's %s has %u bytes of RAM, the chip %u: the bridge adds 0x%03X to 0x%03X\n",
                model->name, missing, model->ramBytes, missing, model->ramBytes - 1);
}

// An erase starts: the block that TBLPTR points at as WR goes up. gpsim erases 2 ms
// of its own clock later; the block is set blank in the cycle after that.
void PtyBridge::FlashControlWritten(unsigned, unsigned now) {
    if ((now & EraseBits) != FlashErase) return;
    const unsigned pointer = cpu->tbl.tblptru.get_value() << 16 | cpu->tbl.tblptrh.get_value() << 8 |
                             cpu->tbl.tblptrl.get_value();
    erasedBlock = pointer & ~(EraseBlockBytes - 1);
    const auto stall = static_cast<std::uint64_t>(EraseStall * get_cycles().instruction_cps());
    eraseTimer.At(get_cycles().get() + stall + 1);
}

// The erased words are NOPs with the opcode 0x0000; they get 0xFFFF in place,
// also a NOP. Making new instructions instead (init_program_memory) adds to
// gpsim's symbol table at every word, and every later change of program memory
// searches all of it: the simulation slows down block by block.
void PtyBridge::EraseFinished() {
    for (unsigned a = erasedBlock; a < erasedBlock + EraseBlockBytes; a += 2) {
        const int index = cpu->map_pm_address2index(static_cast<int>(a));
        if (index < 0 || static_cast<unsigned>(index) >= cpu->program_memory_size()) continue;
        instruction* word = cpu->program_memory[index];
        if (word && word->isa() == instruction::NORMAL_INSTRUCTION && word->get_opcode() == 0)
            OpcodeAccess::Of(*word) = BlankWord;
        else
            static_cast<Processor*>(cpu)->init_program_memory(a, BlankWord);
    }
}

void PtyBridge::OscillatorControlWritten(unsigned written, unsigned) { systemClock = written & SystemClock; }

double PtyBridge::CyclesPerSecond() {
    double rate = get_cycles().instruction_cps();
    if (cpu && model && !model->internalPllModeled && (cpu->registers[OsctuneAddress]->get_value() & PllEnable) &&
        systemClock == 0)
        rate *= 4;
    return rate;
}

int PtyBridge::LineRate() {
    termios t{};
    if (master < 0 || tcgetattr(master, &t) != 0) return ResetRate;
    const int rate = RateOfSpeed(cfgetospeed(&t));
    return rate > 0 ? rate : ResetRate;
}

void PtyBridge::MakeLink(const std::string& path) {
    if (!linkPath.empty()) unlink(linkPath.c_str());
    linkPath = path;
    if (path.empty() || slavePath.empty()) return;
    unlink(path.c_str());
    if (symlink(slavePath.c_str(), path.c_str()) != 0) std::perror("pty_bridge: link");
}

void PtyBridge::Quit() {
    if (!linkPath.empty()) unlink(linkPath.c_str());
    linkPath.clear();
    std::fflush(stdout);
    _exit(0);
}

// Every millisecond of simulated time: signals, the pty, and the wait for wall time.
void PtyBridge::Pace() {
    if (quitRequested) Quit();
    PollPty();
    if (resetRequested.exchange(false)) Reset();

    const std::uint64_t now = get_cycles().get();
    simulatedSeconds += static_cast<double>(now - lastPaceCycle) / CyclesPerSecond();
    lastPaceCycle = now;
    const double ahead = simulatedSeconds - (WallSeconds() - wallAnchor);
    if (ahead > 0) {
        const timespec pause{0, static_cast<long>(ahead * 1e9)};
        nanosleep(&pause, nullptr);
    } else if (ahead < -MaxLag) {
        // The simulation fell behind (a busy machine): go on from here instead of
        // racing to make up for it.
        wallAnchor = WallSeconds();
        simulatedSeconds = 0;
    }
    paceTimer.At(now + CyclesIn(SecondsPerPace));
}

// Whether the slave has been opened since the last look.
bool PtyBridge::OpenedSince() {
    if (opens < 0) return false;
    bool opened = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(opens, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opened = opened || (event->mask & IN_OPEN);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return opened;
}

void PtyBridge::PollPty() {
    if (master < 0) return;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return;
    const bool open = !(p.revents & POLLHUP);
    // A close and an open between two looks leave the state as it was: only the
    // open itself tells, and it resets the chip as every open does.
    const bool reopened = OpenedSince() && open && slaveOpen;
    if (open != slaveOpen || reopened) {
        listening = false;
        // What the chip sent before the hang-up and the pty still holds is
        // not the new opener's.
        tcflush(master, TCOFLUSH);
        if (open) resetTimer.At(get_cycles().get() + CyclesIn(ResetAfterOpen));
        else resetTimer.Cancel();
    }
    slaveOpen = open;
    if (!(p.revents & POLLIN)) return;

    unsigned char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    const std::uint64_t due = get_cycles().get() + CyclesIn(LineLatency);
    for (ssize_t i = 0; i < n; ++i) toChip.push_back({buffer[i], due});
    if (n > 0 && !sending) StartFrame();
}

void PtyBridge::ToPty(unsigned char byte) {
    if (!listening || master < 0) return;
    // A program that reads nothing fills the pty; then bytes are lost, as from a
    // full receive buffer.
    if (write(master, &byte, 1) < 0) return;
}

// The reset button: the frames on the line end with it, and the chip starts again
// from its reset vector with its registers as a master-clear reset leaves them.
// gpsim's own master-clear reset leaves INTCON, PIE1, RCSTA, TXSTA and the rest
// as they were, so that an application's interrupts stay on; its power-on reset
// sets them as the chip does (RCON then tells of a power-on reset). gpsim holds
// a chip in reset until it is told that the reset has ended; from inside an
// instruction that is at once.
void PtyBridge::Reset() {
    if (!cpu) return;
    toChip.clear();
    const unsigned txsta = cpu->registers[TxstaAddress]->get_value();
    const bool chipSending = (txsta & TransmitEnable) && !(txsta & ShiftRegisterEmpty);
    if ((sending || chipSending) && resetWaits < MaxResetWaits) {
        ++resetWaits;
        resetTimer.At(get_cycles().get() + CyclesIn(ResetWait));
        return;
    }
    resetWaits = 0;
    transmitTimer.Cancel();
    receiveTimer.Cancel();
    eraseTimer.Cancel();
    sending = false;
    receive = Receive::Idle;
    tx->Drive(true);
    cpu->reset(MCLR_RESET);
    for (unsigned a = FirstSfr; a <= LastSfr; ++a) {
        if (a == RconAddress || a == StkptrAddress || a == TxstaAddress || a == TxregAddress) continue;
        Register* r = cpu->registers[a] ? cpu->registers[a]->getReg() : nullptr;
        if (r && r->isa() == Register::SFR_REGISTER) r->reset(POR_RESET);
    }
    cpu->reset(EXIT_RESET);
    systemClock = 0;
    listening = slaveOpen;
}

// The next byte for the chip: its start bit, when it is due.
void PtyBridge::StartFrame() {
    if (toChip.empty()) return;
    const std::uint64_t now = get_cycles().get();
    if (toChip.front().notBefore > now) {
        transmitTimer.At(toChip.front().notBefore);
        return;
    }
    sendByte = toChip.front().byte;
    toChip.pop_front();
    sending = true;
    sendBit = 0;
    sendStart = now;
    sendBitCycles = CyclesPerSecond() / LineRate();
    tx->Drive(false);
    transmitTimer.At(sendStart + static_cast<std::uint64_t>(std::llround(sendBitCycles)));
}

// At the start of data bit 1..8, of the stop bit (9) and at the frame's end (10).
void PtyBridge::TransmitStep() {
    if (!sending) {
        StartFrame();
        return;
    }
    ++sendBit;
    if (sendBit <= 8) tx->Drive((sendByte >> (sendBit - 1)) & 1);
    else if (sendBit == 9) tx->Drive(true);
    if (sendBit == 10) {
        sending = false;
        StartFrame();
        return;
    }
    transmitTimer.At(sendStart + static_cast<std::uint64_t>(std::llround((sendBit + 1) * sendBitCycles)));
}

void PtyBridge::LineChanged(bool high) {
    lineHigh = high;
    if (receive == Receive::Idle && !high) {
        receive = Receive::Frame;
        receiveStart = get_cycles().get();
        receiveBitCycles = CyclesPerSecond() / LineRate();
        receiveBit = 0;
        receiveByte = 0;
        receiveTimer.At(receiveStart + static_cast<std::uint64_t>(std::llround(0.5 * receiveBitCycles)));
    } else if (receive == Receive::WaitIdle && high) {
        receive = Receive::Idle;
    }
}

// The middle of the start bit (0), the data bits (1..8) and the stop bit (9).
void PtyBridge::ReceiveSample() {
    if (receive != Receive::Frame) return;
    if (receiveBit == 0 && lineHigh) {
        receive = Receive::Idle;  // a glitch, not a start bit
        return;
    }
    if (receiveBit >= 1 && receiveBit <= 8 && lineHigh) receiveByte |= 1u << (receiveBit - 1);
    if (receiveBit == 9) {
        ToPty(lineHigh ? static_cast<unsigned char>(receiveByte) : 0);
        receive = lineHigh ? Receive::Idle : Receive::WaitIdle;
        return;
    }
    ++receiveBit;
    receiveTimer.At(receiveStart + static_cast<std::uint64_t>(std::llround((receiveBit + 0.5) * receiveBitCycles)));
}

Module_Types availableModules[] = {
    {{"pty_bridge", "pty_bridge"}, PtyBridge::Construct},
    {{nullptr, nullptr}, nullptr},
};

}  // namespace

extern "C" Module_Types* get_mod_list() { return availableModules; }
