#pragma once
// The tests' own GigE Vision fake camera (tests/camera/fake_lab_camera) run
// as a helper process for the live benchmarks, ended by its PID.

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The fake camera's program, named on the benchmark's command line.
inline std::string fakeCamera;

// One fake camera, started with `arguments`; ready once it says so.
class FakeCameraProcess {
public:
    explicit FakeCameraProcess(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(fakeCamera.c_str())};
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char line[256] = {};
        const ssize_t n = read(out[0], line, sizeof line - 1);
        close(out[0]);
        ready_ = n > 5 && std::string(line, 5) == "ready";
    }
    ~FakeCameraProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};
