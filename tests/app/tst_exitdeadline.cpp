#include <app/exitdeadline.h>

#include <QDeadlineTimer>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

// The last guard of quitting, in a child process of its own: once armed, the process ends in
// time however stuck it is; not armed, it does nothing.
class TestExitDeadline final : public QObject
{
    Q_OBJECT

private:
    // Runs `body` in a child process; gives its exit status, or -1 when it still runs after `wait`
    // (it is killed then).
    template<typename Body>
    static int statusOfChild(Body body, std::chrono::milliseconds wait)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(9);
        }
        int status = 0;
        const QDeadlineTimer deadline(wait);
        while (::waitpid(child, &status, WNOHANG) != child) {
            if (deadline.hasExpired()) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return -1;
            }
            ::usleep(20'000);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

private Q_SLOTS:
    void armedEndsAStuckProcess()
    {
        const int status = statusOfChild(
            [] {
                Vorlet::App::ExitDeadline::install(300ms);
                Vorlet::App::ExitDeadline::arm();
                Vorlet::App::ExitDeadline::arm(); // a second signal changes nothing
                for (;;)
                    ::pause(); // a main thread that never comes back
            },
            5s);
        QCOMPARE(status, 0);
    }

    void notArmedLeavesTheProcessAlone()
    {
        const int status = statusOfChild(
            [] {
                Vorlet::App::ExitDeadline::install(100ms);
                ::usleep(600'000);
                ::_exit(7); // its own end
            },
            5s);
        QCOMPARE(status, 7);
    }
};

QTEST_GUILESS_MAIN(TestExitDeadline)
#include "tst_exitdeadline.moc"
