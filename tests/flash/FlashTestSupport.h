// What the quorvel-flash tests share: a temporary folder, HEX files written by
// hand, the real quorvel-flash as a child process with its output captured (on
// pipes, or on a terminal of its own), and a small reader for its --json object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace flashtest {

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/quorvel-flash-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Data records of `perRecord` bytes for `data` at `address`, then the end-of-file
// record: written here by hand, not by the program's own writer.
inline std::string HexRecords(int address, const Bytes& data, std::size_t perRecord = 16) {
    std::string text;
    char field[16];
    for (std::size_t at = 0; at < data.size(); at += perRecord) {
        const std::size_t n = std::min(perRecord, data.size() - at);
        const int where = address + static_cast<int>(at);
        int sum = static_cast<int>(n) + (where >> 8) + (where & 255);
        std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<int>(n), where & 0xFFFF);
        text += field;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(field, sizeof field, "%02X", data[at + i]);
            text += field;
            sum += data[at + i];
        }
        std::snprintf(field, sizeof field, "%02X\n", (-sum) & 255);
        text += field;
    }
    return text + ":00000001FF\n";
}

struct ChildSetUp {
    bool terminal = false;             // standard output on a pty of its own
    std::vector<std::string> environment;  // NAME=value, before the test's own
    int inheritFd = -1;                // stays open in the child
};

// quorvel-flash running beside the test; its standard output and error are read
// as they come.
class FlashProcess {
public:
    explicit FlashProcess(const std::vector<std::string>& arguments, ChildSetUp setUp = {}) {
        std::vector<std::string> args{QUORVEL_FLASH};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The additions first: the first of two equal names is the one that counts.
        std::vector<std::string> env = setUp.environment;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (setUp.terminal) {
            if (openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        } else if (pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (pipe(err) != 0) throw std::runtime_error("pipe failed");
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        fcntl(err[0], F_SETFD, FD_CLOEXEC);
        pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            // Only calls that are safe after a fork from a threaded process.
            const int devNull = open("/dev/null", O_RDONLY);
            if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
            // Nothing else of the test's: a pty master left open in the child would
            // keep a line alive that the test hangs up.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != setUp.inheritFd) close(fd);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outReader = std::thread([this, fd = out[0]] { Collect(fd, outText); });
        errReader = std::thread([this, fd = err[0]] { Collect(fd, errText); });
    }

    ~FlashProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (outReader.joinable()) outReader.join();
        if (errReader.joinable()) errReader.join();
    }

    FlashProcess(const FlashProcess&) = delete;
    FlashProcess& operator=(const FlashProcess&) = delete;

    // True once standard output holds `text`; false if it does not come within `limit`.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Out().find(text) != std::string::npos) return true;
            if (Exited()) return Out().find(text) != std::string::npos;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The exit code once it has ended, with its output read to the end; -1 when it
    // had to be killed after `limit` or did not end by exit.
    int Wait(std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Exited() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        if (!Exited()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            exited = true;
            status = -1;
        }
        pid = -1;
        if (outReader.joinable()) outReader.join();
        if (errReader.joinable()) errReader.join();
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Signal(int signal) const { kill(pid, signal); }

    std::string Out() {
        std::lock_guard lock(mutex);
        return outText;
    }
    std::string Err() {
        std::lock_guard lock(mutex);
        return errText;
    }

private:
    bool Exited() {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited;
    }

    // Until the child's end closes: end of a pipe, or EIO on a pty's master.
    void Collect(int fd, std::string& text) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(mutex);
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    }

    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    std::mutex mutex;
    std::string outText;
    std::string errText;
    std::thread outReader;
    std::thread errReader;
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Just enough JSON for the result object: objects, strings, numbers, null, true
// and false.
struct Json {
    enum class Kind { Null, Bool, Number, String, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::map<std::string, Json> members;

    const Json& operator[](const std::string& key) const {
        static const Json none;
        const auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s(text) {}

    // False unless the whole text is one value.
    bool Read(Json& value) {
        if (!Value(value)) return false;
        Space();
        return i == s.size();
    }

private:
    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    bool Word(const char* word) {
        const std::string w(word);
        if (s.compare(i, w.size(), w) != 0) return false;
        i += w.size();
        return true;
    }
    bool String(std::string& out) {
        if (i >= s.size() || s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '"') {
                ++i;
                return true;
            }
            if (s[i] != '\\') {
                out += s[i];
                continue;
            }
            if (++i >= s.size()) return false;
            switch (s[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // As UTF-8; the object has no character beyond the first plane.
                if (i + 4 >= s.size()) return false;
                const unsigned long c = std::stoul(s.substr(i + 1, 4), nullptr, 16);
                if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (c < 0x800) {
                    out += static_cast<char>(0xC0 | c >> 6);
                    out += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | c >> 12);
                    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
                i += 4;
                break;
            }
            default: out += s[i]; break;
            }
        }
        return false;
    }
    bool Value(Json& v) {
        Space();
        if (i >= s.size()) return false;
        if (s[i] == '{') {
            v.kind = Json::Kind::Object;
            ++i;
            Space();
            if (i < s.size() && s[i] == '}') return ++i, true;
            for (;;) {
                Space();
                std::string key;
                if (!String(key)) return false;
                Space();
                if (i >= s.size() || s[i++] != ':') return false;
                if (!Value(v.members[key])) return false;
                Space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                return i < s.size() && s[i++] == '}';
            }
        }
        if (s[i] == '"') {
            v.kind = Json::Kind::String;
            return String(v.text);
        }
        if (Word("null")) return true;
        if (Word("true") || Word("false")) {
            v.kind = Json::Kind::Bool;
            v.boolean = s[i - 1] == 'e' && s[i - 2] == 'u';
            return true;
        }
        std::size_t used = 0;
        try {
            v.number = std::stod(s.substr(i), &used);
        } catch (const std::exception&) {
            return false;
        }
        v.kind = Json::Kind::Number;
        i += used;
        return true;
    }

    const std::string& s;
    std::size_t i = 0;
};

}  // namespace flashtest
