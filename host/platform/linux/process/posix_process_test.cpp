/*
 * Tests the POSIX child-process layer end to end by starting /bin/sh scripts and checking pipes,
 * environment, working folder, start errors, group killing, niceness, SIGPIPE handling, reaping
 * and descriptor isolation. The helpers carry the common steps: shell builds a spec with all three
 * streams piped, start expects the spawn to succeed, drain reads one stream to its end, and
 * running reads /proc to tell a live process from an ended one. Several tests learn a helper's pid
 * from the script's first output line, then poll with a bounded loop until the helper is gone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

// Upper bound for reads and waits that normally finish at once; it is large so that a loaded
// machine does not fail the tests.
constexpr milliseconds kGenerous{10000};

// Uses EXPECT_ because gtest's ASSERT_ macros only compile in functions returning void; each
// caller asserts the returned pointer instead.
std::unique_ptr<ChildProcess> start(ProcessSpec launch) {
  auto started = spawnProcess(launch);
  EXPECT_FALSE(started.error) << started.error.message();
  EXPECT_TRUE(started.process);
  return std::move(started.process);
}

ProcessSpec shell(const std::string& script) {
  ProcessSpec launch;
  launch.argv = {"/bin/sh", "-c", script};
  launch.stdinMode = StdioMode::Pipe;
  launch.stdoutMode = StdioMode::Pipe;
  launch.stderrMode = StdioMode::Pipe;
  return launch;
}

// Whether pid names a process that has not ended (a zombie has ended).
bool running(pid_t pid) {
  // The stat line reads "pid (comm) state ...", and comm may itself hold ')' or spaces, so the
  // state is taken two characters after the last ')': for "123 (sh) S 1" that is text[9] == 'S'. A
  // missing file (the process was reaped) counts as not running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Everything a piped output carries until its end.
std::string drain(ChildProcess& child, OutputStream stream) {
  std::string out;
  for (;;) {
    // A read that times out returns no bytes without eof; that also ends the loop, so a stalled
    // child yields what arrived so far rather than hanging the test.
    auto r = child.read(stream, 4096, kGenerous);
    EXPECT_FALSE(r.error) << r.error.message();
    if (r.eof || r.error || r.bytes.empty()) return out;
    out += r.bytes;
  }
}

TEST(ChildProcessTest, PipesCarryInputOutputAndErrorsAndTheExitCodeComesBack) {
  auto child = start(shell("cat; echo oops >&2; exit 3"));
  ASSERT_TRUE(child);
  std::string out;
  // The reader must run during the writes: 200000 bytes overflow the pipes, so cat would block on
  // its full stdout and our write would then block on its full stdin.
  std::thread reader([&] { out = drain(*child, OutputStream::Stdout); });
  EXPECT_FALSE(child->write("hello\n"));
  EXPECT_FALSE(child->write(std::string(200000, 'x')));  // more than a pipe holds
  child->closeStdin();
  // The second call checks that closing stdin twice is harmless.
  child->closeStdin();
  reader.join();
  EXPECT_EQ(out, "hello\n" + std::string(200000, 'x'));
  // Read only after stdout ends; the short stderr text fits in the pipe, so the child was not
  // blocked on it.
  EXPECT_EQ(drain(*child, OutputStream::Stderr), "oops\n");
  const auto exit = child->wait(kGenerous);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 3);
  EXPECT_FALSE(exit->signal);
  // A wait without a timeout after the child was reaped still reports the same exit.
  EXPECT_EQ(child->wait()->code, 3);  // the same answer again
}

TEST(ChildProcessTest, EnvironmentAndWorkingFolderAreTheGivenOnes) {
  TempDir dir;
  // An empty $HOME in the output shows that env replaces the parent's environment instead of
  // extending it.
  auto launch = shell("printf '%s|' \"$GREETING\" \"$HOME\"; pwd");
  launch.env = std::vector<std::string>{"GREETING=hi there"};
  launch.cwd = dir.path();
  auto child = start(launch);
  ASSERT_TRUE(child);
  char resolved[4096];
  // pwd prints the folder with links resolved, and the temporary folder's path may go through
  // links, so the expected text uses the resolved path.
  ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_EQ(drain(*child, OutputStream::Stdout), std::string("hi there||") + resolved + "\n");
  EXPECT_EQ(child->wait(kGenerous)->code, 0);

  // currentEnvironment is expected to return this process's own environment, which has PATH.
  const auto env = currentEnvironment();
  EXPECT_NE(std::find_if(env.begin(), env.end(),
                         [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }),
            env.end());
}

TEST(ChildProcessTest, StartFailuresAreValues) {
  struct Case {
    const char* what;
    ProcessSpec launch;
    std::errc expected;
  };
  ProcessSpec missingProgram;
  missingProgram.argv = {"/nonexistent/program"};
  ProcessSpec missingOnPath;
  missingOnPath.argv = {"vantle-no-such-program"};
  missingOnPath.searchPath = true;
  ProcessSpec missingFolder = shell("true");
  missingFolder.cwd = "/nonexistent/folder";
  // Each bad spec must come back as an error code with no process; an empty argv is rejected as
  // invalid_argument before anything starts.
  const Case cases[] = {
      {"no program", missingProgram, std::errc::no_such_file_or_directory},
      {"not on PATH", missingOnPath, std::errc::no_such_file_or_directory},
      {"no working folder", missingFolder, std::errc::no_such_file_or_directory},
      {"empty argv", ProcessSpec{}, std::errc::invalid_argument},
  };
  for (const auto& c : cases) {
    const auto started = spawnProcess(c.launch);
    EXPECT_FALSE(started.process) << c.what;
    EXPECT_EQ(started.error, std::make_error_code(c.expected)) << c.what;
  }
  // A detached start reports failure as an empty pid together with an error.
  const auto detached = startDetachedProcess({"/nonexistent/program"}, false);
  EXPECT_FALSE(detached.pid);
  EXPECT_TRUE(detached.error);
}

TEST(ChildProcessTest, KillEndsTheChildAndItsHelpers) {
  // Runs once with terminate false, expecting SIGKILL, and once with true, expecting SIGTERM.
  for (const bool terminate : {false, true}) {
    // The shell's own child is a helper in the same process group.
    auto child = start(shell("sleep 30 & echo $!; wait"));
    ASSERT_TRUE(child);
    // The first read returns the helper's pid line, such as "12345\n"; stoi stops at the newline.
    const auto line = child->read(OutputStream::Stdout, 64, kGenerous);
    const pid_t helper = std::stoi(line.bytes);
    // A zero timeout returns no exit while the shell still waits for its helper.
    EXPECT_FALSE(child->wait(milliseconds(0)));
    EXPECT_FALSE(child->kill(terminate));
    const auto exit = child->wait(kGenerous);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, terminate ? SIGTERM : SIGKILL);
    EXPECT_FALSE(child->kill());  // ended: signalling what is left of the group is no error
    // The helper is gone too (init reaps it); give it a moment.
    bool gone = false;
    // Polls for at most 200 × 10 ms, about two seconds.
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = !running(helper);
      if (!gone) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(gone) << "terminate=" << terminate;
  }
}

TEST(ChildProcessTest, HelpersThatOutliveTheChildAreKilledWithIt) {
  // The helper keeps the output pipe open: a reader would wait for it without end.
  auto child = start(shell("sleep 30 & echo $!"));
  ASSERT_TRUE(child);
  // The shell prints the helper's pid and exits at once, leaving sleep behind in its group.
  const pid_t helper = std::stoi(child->read(OutputStream::Stdout, 64, kGenerous).bytes);
  const auto exit = child->wait(kGenerous);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  // The helper outlives the shell that started it, still holding the output pipe.
  EXPECT_TRUE(running(helper));
  // Killing after the exit still reaches the group, so the helper dies and the pipe's last writer
  // goes away, which lets the next read see eof.
  EXPECT_FALSE(child->kill());
  EXPECT_TRUE(child->read(OutputStream::Stdout, 64, kGenerous).eof);
}

TEST(ChildProcessTest, BackgroundChildrenAndTheirHelpersRunNicer) {
  errno = 0;
  // getpriority can legitimately return -1, so errno is cleared before and checked after to tell a
  // real error.
  const int ours = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  for (const bool background : {false, true}) {
    auto launch = shell("sleep 30 & echo $!; wait");
    launch.background = background;
    auto child = start(launch);
    ASSERT_TRUE(child);
    const pid_t helper = std::stoi(child->read(OutputStream::Stdout, 64, kGenerous).bytes);
    // Background adds 10 to our nice value, capped at 19: ours 0 gives 10, ours 15 gives 19.
    const int expected = background ? std::min(ours + 10, 19) : ours;
    for (const pid_t pid : {child->pid(), helper}) {
      EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), expected)
          << "background=" << background << " pid=" << pid;
    }
    // Where sessions are scheduled as groups, the child's session is the nicer one.
    std::ifstream autogroup("/proc/" + std::to_string(child->pid()) + "/autogroup");
    std::string name, word;
    int nice = 0;
    // The file reads "/autogroup-N nice X"; where it is absent the parse fails and the check is
    // skipped. A foreground child's session keeps nice 0.
    if (autogroup >> name >> word >> nice) {
      EXPECT_EQ(nice, background ? std::min(ours + 10, 19) : 0) << name;
    }
  }
}

TEST(ChildProcessTest, WritingToAChildThatStoppedReadingIsAnErrorNotASignal) {
  // Without the process-wide setting of the executable, SIGPIPE would end this test.
  const auto old = std::signal(SIGPIPE, SIG_DFL);
  // "ready" is printed only after the shell closed its stdin, so the next write meets a pipe with
  // no reader.
  auto child = start(shell("exec 0<&-; echo ready; sleep 30"));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->read(OutputStream::Stdout, 64, kGenerous).bytes, "ready\n");
  EXPECT_EQ(child->write("lost"), std::make_error_code(std::errc::broken_pipe));
  child->closeStdin();
  // Writing after our own closeStdin also reports broken_pipe.
  EXPECT_EQ(child->write("lost"), std::make_error_code(std::errc::broken_pipe));
  // Killed while a write waits for room in the pipe: the part already through raises the signal.
  auto stalled = start(shell("sleep 30"));
  ASSERT_TRUE(stalled);
  // The 1 MiB write fills the pipe, since sleep never reads, and blocks until this thread kills
  // the child 200 ms later.
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(200));
    stalled->kill();
  });
  EXPECT_EQ(stalled->write(std::string(1 << 20, 'x')),
            std::make_error_code(std::errc::broken_pipe));
  killer.join();
  std::signal(SIGPIPE, old);
}

TEST(ChildProcessTest, ReadsTimeOutAndUnpipedStreamsAreErrors) {
  ProcessSpec launch = shell("sleep 30");
  // With stderr set to Null there is no stderr pipe, so reading it is an error even with a zero
  // timeout.
  launch.stderrMode = StdioMode::Null;
  auto child = start(launch);
  ASSERT_TRUE(child);
  // A timeout is told apart by empty bytes with neither eof nor an error.
  const auto quiet = child->read(OutputStream::Stdout, 64, milliseconds(50));
  EXPECT_TRUE(quiet.bytes.empty());
  EXPECT_FALSE(quiet.eof);
  EXPECT_FALSE(quiet.error);
  EXPECT_TRUE(child->read(OutputStream::Stderr, 64, milliseconds(0)).error);
}

TEST(ChildProcessTest, DroppingTheHandleReapsTheChild) {
  pid_t pid = 0;
  {
    auto child = start(shell("sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // Reaped, not a zombie: the id no longer names a process of ours.
  EXPECT_NE(::kill(pid, 0), 0);
  // ESRCH shows the pid no longer exists at all; a zombie would still answer kill(pid, 0).
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessTest, OurDescriptorsStayOutOfTheChild) {
  // F_DUPFD copies stderr to the lowest free descriptor from 50 up without close-on-exec, so only
  // the spawn itself can keep it out of the child.
  const int leaky = ::fcntl(STDERR_FILENO, F_DUPFD, 50);  // no close-on-exec
  ASSERT_GE(leaky, 50);
  const std::string fd = std::to_string(leaky);
  auto child = start(shell("[ -e /proc/self/fd/" + fd + " ] && echo leaked || echo clean"));
  ASSERT_TRUE(child);
  EXPECT_EQ(drain(*child, OutputStream::Stdout), "clean\n");
  ::close(leaky);
}

TEST(ChildProcessTest, DetachedChildrenAreStartedAndReaped) {
  const auto started = startDetachedProcess({"true"}, true);
  ASSERT_TRUE(started.pid) << started.error.message();
  bool gone = false;
  // Polls for at most 500 × 10 ms; kill(pid, 0) fails only once the child has been reaped, not
  // while it is a zombie.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(*started.pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(runningExecutablePath());
}

}  // namespace
}  // namespace vantle
