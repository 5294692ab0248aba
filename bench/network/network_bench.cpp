// Calls over the network, on loopback, in one run:
//   latency     CMCALL through the driver qeltcp (libqeltcp.so) to a qelserver process that
//               runs ECHO of libnetecho.so on one 1024-byte parameter, against a bare gRPC
//               unary call carrying the same 1024 bytes each way to an echo service in a
//               process of its own (this program started again with --echo-server).
//               Both sides are timed alternately in rounds; the median round is kept.
//   throughput  --sessions client processes (this program started again with --client=...)
//               calling in a loop for --seconds, all against the one server of their side;
//               the calls per second of all clients together, median of the rounds.
// Each client session keeps its unit of work open while it calls (luwcontrol=CLIENT) and
// commits it once at the end of each round, outside the timing.
//
// Options: --calls=N (30,000 round trips a side, split over the rounds), --seconds=S (3 a
//          round), --sessions=N (8), --rounds=N (3), --qelserver=PATH, --keep.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_echo.grpc.pb.h"
#include "qel40api.h"

// Passed to posix_spawn, so each child gets this process's environment, including QELLINKTBL once
// runBench has set it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::bench::v1::Bytes;
using qel::bench::v1::EchoService;

// Bytes sent each way on both sides; NetworkCaller also writes this as the CHA length in its
// description.
constexpr std::size_t kPayloadBytes = 1024;
// Must match the applname of the linkage table runBench writes, since CMCALL names the program by
// it.
constexpr const char* kProgramName = "NETECHO";
// Given to qelserver as --server-id and written as serverid in the linkage table; the two must
// agree.
constexpr const char* kServerId = "BENCH";
constexpr int kWarmupCalls = 500;
constexpr int kClientWarmupCalls = 100;
// The child side of the result pipe: ChildProcess duplicates the pipe's write end onto this
// descriptor.
constexpr int kResultFd = 3;  // a client's line to the bench: "ready", then its count

// Throws rather than exits, so ChildProcess and ScratchFolder destructors run during unwinding and
// the children are ended.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

struct Options {
    int calls = 30000;
    double seconds = 3;
    int sessions = 8;
    int rounds = 3;
    std::string qelserver = QEL_SERVER_PROGRAM;
    bool keep = false;
    // The processes the bench starts of itself.
    std::string echoServerPortFile;
    std::string client;  // "network" or "bare"
    int port = 0;
};

// Each option is matched by prefix, rfind at 0 meaning "starts with", and value is the text after
// the prefix. Counts are raised to at least 1, and stoi or stod throw on text that is not a
// number. --echo-server takes the next argument as its port file.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string_view name) { return a.substr(name.size()); };
        if (a.rfind("--calls=", 0) == 0) o.calls = std::max(1, std::stoi(value("--calls=")));
        else if (a.rfind("--seconds=", 0) == 0) o.seconds = std::stod(value("--seconds="));
        else if (a.rfind("--sessions=", 0) == 0)
            o.sessions = std::max(1, std::stoi(value("--sessions=")));
        else if (a.rfind("--rounds=", 0) == 0) o.rounds = std::max(1, std::stoi(value("--rounds=")));
        else if (a.rfind("--qelserver=", 0) == 0) o.qelserver = value("--qelserver=");
        else if (a == "--keep") o.keep = true;
        else if (a == "--echo-server" && i + 1 < argc) o.echoServerPortFile = argv[++i];
        else if (a.rfind("--client=", 0) == 0) o.client = value("--client=");
        else if (a.rfind("--port=", 0) == 0) o.port = std::stoi(value("--port="));
        else throw std::runtime_error("unknown option " + a);
    }
    // Clients divide by the seconds they report, and a zero or negative run would yield no calls.
    check(o.seconds > 0, "--seconds must be above 0");
    return o;
}

// Takes the upper middle for an even count: 4 values give index 2. The vectors passed here hold
// one value a round and rounds is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---------------------------------------------------------------------------------------
// The two callers: one round trip each, the 1024 bytes back in the caller's buffer.

class NetworkCaller {
  public:
    // Success is judged by a non-null session rather than CMINIT's return value.
    NetworkCaller() : data_(kPayloadBytes, 'a') {
        int32_t forceNew = 1;
        CMINIT(&session_, &err_, 0, &forceNew);
        check(session_ != nullptr, "CMINIT failed: reason " + std::to_string(err_.reasonCode));
        const auto size = static_cast<uint32_t>(kPayloadBytes);
        // The size code with the 4-byte little-endian size, then CHA with a 2-byte length, then
        // the end code: 1024 gives 00 04 00 00 and 00 04. ECHO reads its size from bytes 1 to 4.
        description_ = {DESC_PARM_SIZE,
                        static_cast<unsigned char>(size),
                        static_cast<unsigned char>(size >> 8),
                        static_cast<unsigned char>(size >> 16),
                        static_cast<unsigned char>(size >> 24),
                        CHA,
                        static_cast<unsigned char>(size),
                        static_cast<unsigned char>(size >> 8),
                        DESC_END};
        // A repeating a to z pattern; 1024 is not a multiple of 26, so reversed data differs from
        // the original and warmUp's check can see the server's work.
        for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<char>('a' + i % 26);
    }
    NetworkCaller(const NetworkCaller&) = delete;
    NetworkCaller& operator=(const NetworkCaller&) = delete;
    ~NetworkCaller() {
        Cmcomp err{};
        CMCLOSE(session_, &err);
    }

    // ECHO reverses the buffer in place, so successive calls alternate between the two orders. A
    // call counts only when both the return value and the return code in err_ are 0.
    bool call() {
        // A record of version 1 bound by the linkage table, as a program without its own
        // binding passes it: the library fills in the rest, no conversion.
        LinkageEntry record{};
        record.version = 1;
        void* data[1] = {data_.data()};
        ParmDescriptionByte* descriptions[1] = {description_.data()};
        return CMCALL(session_, kProgramName, 1, data, descriptions, &record, &err_) == 0 &&
               err_.returnCode == 0;
    }
    bool commit() { return CMCOMMIT(session_, &err_) == 0; }
    const std::string& data() const { return data_; }
    // Adds the inserts, never more than insertCount or QEL_INSERT_COUNT, to make the message.
    std::string failure() const {
        std::string text = "reason " + std::to_string(err_.reasonCode);
        for (int i = 0; i < err_.insertCount && i < QEL_INSERT_COUNT; ++i)
            text += std::string(i == 0 ? ": " : ", ") + err_.inserts[i];
        return text;
    }

  private:
    SessionBlock* session_ = nullptr;
    Cmcomp err_{};
    std::string data_;
    std::vector<unsigned char> description_;
};

class BareCaller {
  public:
    // A plaintext channel to the echo server on loopback.
    explicit BareCaller(int port)
        : stub_(EchoService::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                                         grpc::InsecureChannelCredentials()))),
          data_(kPayloadBytes, 'a') {
        for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<char>('a' + i % 26);
    }

    // gRPC needs a fresh ClientContext for each call. The reply is copied back over data_, so the
    // buffer alternates just as it does on the qeltcp side.
    bool call() {
        grpc::ClientContext context;
        Bytes request;
        Bytes reply;
        request.set_data(data_);
        status_ = stub_->Echo(&context, request, &reply);
        if (!status_.ok() || reply.data().size() != data_.size()) return false;
        std::memcpy(data_.data(), reply.data().data(), data_.size());
        return true;
    }
    // The bare service has no unit of work, so there is nothing to commit.
    bool commit() { return true; }
    const std::string& data() const { return data_; }
    std::string failure() const {
        return "gRPC status " + std::to_string(status_.error_code()) + ": " +
               status_.error_message();
    }

  private:
    std::unique_ptr<EchoService::Stub> stub_;
    std::string data_;
    grpc::Status status_;
};

// The first call of a caller also checks that the server did the work.
template <class Caller>
void warmUp(Caller& caller, int calls, const char* side) {
    // Taken before the first call, because each caller reverses its data in place with every call.
    std::string reversed = caller.data();
    std::reverse(reversed.begin(), reversed.end());
    check(caller.call(), std::string(side) + ": the first call failed, " + caller.failure());
    check(caller.data() == reversed, std::string(side) + ": the reply is not the reversed data");
    for (int i = 1; i < calls; ++i)
        check(caller.call(), std::string(side) + ": a call failed, " + caller.failure());
}

// Microseconds of each of `calls` round trips.
template <class Caller>
std::vector<double> timeCalls(Caller& caller, int calls, const char* side) {
    // Only the call itself is timed; the check comes after the time is recorded.
    std::vector<double> micros;
    micros.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        const bool ok = caller.call();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        check(ok, std::string(side) + ": a call failed, " + caller.failure());
    }
    return micros;
}

// ---------------------------------------------------------------------------------------
// The echo service, in a process of its own.

class ReversingEcho final : public EchoService::Service {
    // Reverses rather than copies, so the bare service touches every byte as ECHO does.
    grpc::Status Echo(grpc::ServerContext*, const Bytes* request, Bytes* reply) override {
        reply->mutable_data()->assign(request->data().rbegin(), request->data().rend());
        return grpc::Status::OK;
    }
};

// Written whole under another name, then renamed: a reader never sees half a port.
void writePortFile(const std::string& path, int port) {
    // The rename stays within the same folder, so the final name appears with the whole line
    // already in it.
    const std::string partial = path + ".partial";
    std::ofstream(partial) << port << '\n';
    fs::rename(partial, path);
}

int runEchoServer(const std::string& portFile) {
    ReversingEcho service;
    int port = 0;
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free port, which BuildAndStart writes into port.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    check(server != nullptr && port != 0, "the echo server cannot listen");
    writePortFile(portFile, port);
    // Never returns normally; the bench's ChildProcess destructor ends the process with SIGTERM.
    server->Wait();  // until the bench ends the process
    return 0;
}

// ---------------------------------------------------------------------------------------
// A throughput client: warms up, says "ready", starts when its standard input closes, and
// writes "COUNT SECONDS" when --seconds have passed.

void writeLine(int fd, const std::string& line) {
    // Loops over partial writes and retries EINTR. On any other error or a zero write it gives up
    // without a word; the bench then sees a short or empty line.
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

template <class Caller>
int runClient(Caller& caller, double seconds, const char* side) {
    // The order matters: warm up, report ready, block until the bench closes stdin, call until the
    // deadline, commit outside the timing, and report.
    warmUp(caller, kClientWarmupCalls, side);
    writeLine(kResultFd, "ready");
    char ignored;
    for (;;) {
        const ssize_t n = ::read(0, &ignored, 1);
        // A read of 0 is the EOF that start() causes. Any byte read is ignored and the wait goes
        // on.
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    const auto start = Clock::now();
    // The loop checks the clock only after each call, so the reported time runs to the end of the
    // last call. It can slightly exceed --seconds, for example 12000 calls in 3.0004 s.
    const auto end = start + std::chrono::duration<double>(seconds);
    long calls = 0;
    auto now = start;
    while (now < end) {
        check(caller.call(), std::string(side) + ": a call failed, " + caller.failure());
        ++calls;
        now = Clock::now();
    }
    check(caller.commit(), std::string(side) + ": the commit failed, " + caller.failure());
    writeLine(kResultFd, std::to_string(calls) + " " +
                             std::to_string(std::chrono::duration<double>(now - start).count()));
    return 0;
}

// Any failure is sent as an "error ..." line on the result descriptor. throughput does not take it
// for "ready" or for a count, and shows it in its message.
int runClientProcess(const Options& o) {
    try {
        if (o.client == "network") {
            NetworkCaller caller;
            return runClient(caller, o.seconds, "qeltcp");
        }
        check(o.client == "bare", "unknown client " + o.client);
        BareCaller caller(o.port);
        return runClient(caller, o.seconds, "bare gRPC");
    } catch (const std::exception& e) {
        writeLine(kResultFd, std::string("error ") + e.what());
        return 1;
    }
}

// ---------------------------------------------------------------------------------------
// Processes the bench starts, ended (SIGTERM) and waited for when they go out of scope.

class Pipe {
  public:
    // Close-on-exec keeps these ends out of every other spawned child; a stray copy of a start
    // pipe's write end would keep that client from ever seeing EOF. The dup2 file actions give the
    // child its own copies without the flag.
    Pipe() { check(::pipe2(fds_, O_CLOEXEC) == 0, "pipe"); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        closeReadEnd();
        closeWriteEnd();
    }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

  private:
    // Safe to call twice; -1 marks an end as closed.
    void closeEnd(int end) {
        if (fds_[end] >= 0) ::close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2] = {-1, -1};
};

class ChildProcess {
  public:
    // stdin and the result line are pipes to the bench when `piped`; stdout and stderr go
    // to `logFile`.
    ChildProcess(const std::vector<std::string>& command, const std::string& logFile, bool piped)
        : name_(command[0]) {
        if (piped) {
            start_.emplace();
            result_.emplace();
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (piped) {
            // The child's stdin becomes the read end of the start pipe, and kResultFd the write
            // end of the result pipe.
            posix_spawn_file_actions_adddup2(&actions, start_->readEnd(), 0);
            posix_spawn_file_actions_adddup2(&actions, result_->writeEnd(), kResultFd);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        // Appended, so every client can share one log. stderr is a copy of stdout.
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawn does not search PATH, so command[0] must be a path. It returns an error
        // number instead of setting errno, hence strerror(rc).
        const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        check(rc == 0, "cannot start " + name_ + ": " + std::strerror(rc));
        // The parent drops the child's ends so a read on the result pipe gets EOF once the child
        // ends. The start pipe's write end stays open until start().
        if (piped) {
            start_->closeReadEnd();
            result_->closeWriteEnd();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Skipped once exited() or wait() has reaped the child, which sets pid_ to 0.
    ~ChildProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    bool exited() {
        int status = 0;
        // Non-blocking. When it returns true the child has been reaped and the destructor does
        // nothing more.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = 0;
        return true;
    }
    // Closing the last write end gives the client EOF on stdin, which starts its timed loop.
    void start() { start_->closeWriteEnd(); }
    // One line from the client; empty when it ended without one.
    std::string readLine() {
        std::string line;
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(result_->readEnd(), &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') return line;
            line += c;
        }
    }
    // Waits for the process to end by itself.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    std::string name_;
    pid_t pid_ = 0;
    std::optional<Pipe> start_;
    std::optional<Pipe> result_;
};

// A server process started with a port file: its port once it listens.
int awaitPort(ChildProcess& server, const fs::path& portFile, const std::string& what,
              const fs::path& log) {
    // Polls every 20 ms for up to 60 seconds. The port counts only when getline stopped at a
    // newline, not at end of file, so a file still being written is not taken. A server that has
    // already ended fails at once, pointing to its log.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < giveUp) {
        std::ifstream in(portFile);
        std::string text;
        if (std::getline(in, text) && !in.eof() && !text.empty()) return std::stoi(text);
        check(!server.exited(), what + " ended before listening; see " + log.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error(what + " did not listen within 60 seconds");
}

std::string selfPath() {
    // Linux only. Child processes are started from this same program.
    return fs::read_symlink("/proc/self/exe").string();
}

// Total calls per second of `sessions` client processes calling for `seconds`.
double throughput(const Options& o, const std::string& client, int port, const fs::path& log) {
    // Starts every client, then waits until all are warmed up and ready, and only then starts them
    // one after another so their timed loops overlap. The total is the sum of each client's own
    // calls divided by its own seconds. Network clients get no port; they find the server through
    // the inherited QELLINKTBL.
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < o.sessions; ++i) {
        std::vector<std::string> command = {selfPath(), "--client=" + client,
                                            "--seconds=" + std::to_string(o.seconds)};
        if (port != 0) command.push_back("--port=" + std::to_string(port));
        clients.push_back(std::make_unique<ChildProcess>(command, log.string(), true));
    }
    for (auto& c : clients) {
        const std::string line = c->readLine();
        check(line == "ready", client + " client: " + (line.empty() ? "ended" : line));
    }
    for (auto& c : clients) c->start();
    double perSecond = 0;
    for (auto& c : clients) {
        const std::string line = c->readLine();
        std::istringstream in(line);
        long calls = 0;
        double seconds = 0;
        // Expects "COUNT SECONDS"; an "error ..." line or an empty one fails to parse.
        check(static_cast<bool>(in >> calls >> seconds) && seconds > 0,
              client + " client: " + (line.empty() ? "ended" : line));
        perSecond += calls / seconds;
        // The client has already written its result, so it is waited for, not killed. The
        // destructor then has nothing to do.
        check(c->wait() == 0, client + " client did not end cleanly");
    }
    return perSecond;
}

// The scratch folder, removed at the end, also when the bench fails, unless kept.
class ScratchFolder {
  public:
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is held in a writable string.
    explicit ScratchFolder(bool keep) : keep_(keep) {
        std::string templ = (fs::temp_directory_path() / "qel-bench-network-XXXXXX").string();
        check(::mkdtemp(templ.data()) != nullptr, "mkdtemp");
        path_ = templ;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!keep_) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    bool keep_;
    fs::path path_;
};

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

struct LatencyFigures {
    double perCall;  // median over the rounds of the mean of a round
    double p50;      // over every timed call
    double p99;
};

// p99 is the value at index size * 99 / 100: for 30000 calls, index 29700 of the sorted times.
LatencyFigures figures(const std::vector<double>& roundMeans, std::vector<double> all) {
    std::sort(all.begin(), all.end());
    return {median(roundMeans), all[all.size() / 2], all[all.size() * 99 / 100]};
}

int runBench(const Options& o) {
    // The default trace level, no dumps; the driver's own defaults.
    for (const char* name : {"QELTROPT", "QEL_DUMP_DATA", "QEL_DUMP_CONV", "QELLKOPT",
                             "QELTCP_DEADLINE_MS", "QELTCP_CA_FILE", "QELTCP_MAX_MESSAGE_BYTES"})
        unsetenv(name);

    // Declared before the server processes, so those are ended first and the folder goes
    // afterwards.
    const ScratchFolder scratch(o.keep);
    const fs::path& dir = scratch.path();
    const fs::path serverLog = dir / "qelserver.log";
    const fs::path echoLog = dir / "echo-server.log";
    const fs::path clientLog = dir / "clients.log";

    // The calls a side are split evenly over the rounds: 30000 / 3 = 10000. Any remainder is
    // dropped, with at least 1 a round.
    const int perRound = std::max(1, o.calls / o.rounds);
    std::printf("bench_network, %s\n", utcNow().c_str());
    std::printf("machine: %u cores (%s)\n", std::thread::hardware_concurrency(),
                cpuModel().c_str());
    std::printf("gRPC %s on loopback; payload one CHA parameter of %zu bytes each way\n",
                grpc::Version().c_str(), kPayloadBytes);
    std::printf("latency: %d warm-up calls, then %d rounds of %d calls a side, alternating\n",
                kWarmupCalls, o.rounds, perRound);
    std::printf("throughput: %d client processes a side, %d rounds of %.1f s, alternating\n",
                o.sessions, o.rounds, o.seconds);
    std::printf("scratch folder %s\n", dir.c_str());
    std::fflush(stdout);

    double netPerCall = 0, barePerCall = 0, netPerSecond = 0, barePerSecond = 0;
    LatencyFigures net{}, bare{};
    {
        // Listens on a port the system picks and reports it through the port file. Not piped, so
        // its stdin is /dev/null.
        ChildProcess qelserver({o.qelserver, "--listen", "127.0.0.1:0", "--port-file",
                                (dir / "qelserver.port").string(), "--module-dir",
                                QEL_BENCH_PROGRAMS_DIR, "--server-id", kServerId},
                               serverLog.string(), false);
        ChildProcess echoServer({selfPath(), "--echo-server", (dir / "echo.port").string()},
                                echoLog.string(), false);
        const int serverPort = awaitPort(qelserver, dir / "qelserver.port", "qelserver", serverLog);
        const int echoPort = awaitPort(echoServer, dir / "echo.port", "the echo server", echoLog);

        const fs::path table = dir / "bench.lnk";
        // Sends NETECHO to ECHO in library netecho on the qelserver just started.
        // luwcontrol=CLIENT leaves the unit of work to the caller, hence the commits.
        std::ofstream(table) << ":calllink applname=" << kProgramName
                             << " remotecomtype=TCPIP providerURL=\"127.0.0.1:" << serverPort
                             << "\" serverid=" << kServerId
                             << " library=netecho externalname=ECHO luwcontrol=CLIENT.\n";
        // Set before any NetworkCaller exists and before the throughput clients are spawned, so
        // both find the table.
        setenv("QELLINKTBL", table.c_str(), 1);

        {
            // Scoped so both latency sessions close before the throughput clients start.
            NetworkCaller netCaller;
            BareCaller bareCaller(echoPort);
            warmUp(netCaller, kWarmupCalls, "qeltcp");
            warmUp(bareCaller, kWarmupCalls, "bare gRPC");
            // Commits the warm-up calls so the first timed round starts with its own unit of work.
            check(netCaller.commit(), "qeltcp: the commit failed, " + netCaller.failure());
            std::vector<double> netMeans, bareMeans, netAll, bareAll;
            // The round's commit is checked after its times are recorded, so it stays out of the
            // timing.
            const auto timeRound = [&](auto& caller, const char* side, std::vector<double>& means,
                                       std::vector<double>& all) {
                std::vector<double> micros = timeCalls(caller, perRound, side);
                double sum = 0;
                for (double m : micros) sum += m;
                means.push_back(sum / micros.size());
                all.insert(all.end(), micros.begin(), micros.end());
                check(caller.commit(), std::string(side) + ": the commit failed");
            };
            for (int round = 0; round < o.rounds; ++round) {
                // Alternates which side goes first: round 0 is qeltcp then bare, round 1 bare then
                // qeltcp. Neither side always runs on a warmer machine.
                if (round % 2 == 0) {
                    timeRound(netCaller, "qeltcp", netMeans, netAll);
                    timeRound(bareCaller, "bare gRPC", bareMeans, bareAll);
                } else {
                    timeRound(bareCaller, "bare gRPC", bareMeans, bareAll);
                    timeRound(netCaller, "qeltcp", netMeans, netAll);
                }
            }
            net = figures(netMeans, netAll);
            bare = figures(bareMeans, bareAll);
            netPerCall = net.perCall;
            barePerCall = bare.perCall;
        }

        std::vector<double> netRates, bareRates;
        for (int round = 0; round < o.rounds; ++round) {
            if (round % 2 == 0) {
                // Passes port 0, so network clients get no --port argument.
                netRates.push_back(throughput(o, "network", 0, clientLog));
                bareRates.push_back(throughput(o, "bare", echoPort, clientLog));
            } else {
                bareRates.push_back(throughput(o, "bare", echoPort, clientLog));
                netRates.push_back(throughput(o, "network", 0, clientLog));
            }
        }
        netPerSecond = median(netRates);
        // At the end of this block both servers are ended and reaped before anything is printed.
        barePerSecond = median(bareRates);
    }

    // The cost column is qeltcp over bare for times and bare over qeltcp for rates: above 1,
    // qeltcp costs more than the bare call; the goal is at most 1.30.
    const double latencyCost = netPerCall / barePerCall;
    // Inverted for rates, so above 1 means qeltcp is slower for both rows.
    const double rateCost = barePerSecond / netPerSecond;
    // The limit is inclusive: a cost of exactly 1.30 counts as met.
    const auto goal = [](double cost) { return cost <= 1.3 ? "met" : "missed"; };
    std::printf("\n%-36s %11s %11s %11s  %s\n", "phase", "qeltcp", "bare gRPC", "qeltcp cost",
                "within 1.30x");
    std::printf("%-36s %11.1f %11.1f %11.2f  %s\n", "latency us/call (median round)",
                netPerCall, barePerCall, latencyCost, goal(latencyCost));
    std::printf("%-36s %11.1f %11.1f %11.2f\n", "latency us/call p50", net.p50, bare.p50,
                net.p50 / bare.p50);
    std::printf("%-36s %11.1f %11.1f %11.2f\n", "latency us/call p99", net.p99, bare.p99,
                net.p99 / bare.p99);
    const std::string rateRow = "throughput calls/s, " + std::to_string(o.sessions) +
                                " processes";
    std::printf("%-36s %11.0f %11.0f %11.2f  %s\n", rateRow.c_str(), netPerSecond,
                barePerSecond, rateCost, goal(rateCost));
    std::printf("(qeltcp cost: qeltcp/bare for times, bare/qeltcp for calls a second; "
                "above 1 qeltcp is slower)\n");
    return 0;
}

}  // namespace

// The same program serves three roles: an echo server when given --echo-server, a throughput
// client when given --client, and otherwise the bench itself. The function try block turns any
// exception, including a bad option, into a message and exit status 1.
int main(int argc, char** argv) try {
    const Options o = parse(argc, argv);
    if (!o.echoServerPortFile.empty()) return runEchoServer(o.echoServerPortFile);
    if (!o.client.empty()) return runClientProcess(o);
    return runBench(o);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_network: %s\n", e.what());
    return 1;
}
