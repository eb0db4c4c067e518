/*
 * Runs the sign-in as a polling loop: the browser is started, then capture() is tried repeatedly
 * until it returns a status, the user interrupts, the browser closes or the deadline passes. Every
 * outcome but success is thrown as an exception, so a single handler turns it into the message and
 * the exit status.
 */
#include "cli/login_commands.hpp"

#include <exception>
#include <string>
#include <thread>

#include "config/identity.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::cli {

namespace {

int failed(Console& console, const std::exception& error) {
    console.err(std::string(APP_NAME) + " --youtube-login failed:\n" + error_kind(error) + ": " +
                text::sanitize(error.what()) + "\n");
    return EXIT_FAILED;
}

}  // namespace

int youtube_login(Console& console, YouTubeLogin& login, std::chrono::milliseconds limit,
                  std::chrono::milliseconds poll, bool headless) {
    try {
        login.start(headless);
        // The cast drops part minutes, so a limit of 90 seconds is announced as 1.
        const int minutes = static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(limit).count());
        console.err(text::translate("YouTube",
                                    "已打开 YouTube 登录窗口：请在其中登录 Google 账号，看到 YouTube "
                                    "首页后会自动保存（最多等待 %n 分钟，按 Ctrl-C 取消）。",
                                    nullptr, minutes) +
                    "\n");
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Interrupts are a running count, so only a change from this starting value cancels the
        // wait.
        const int interrupts = console.interrupts ? console.interrupts() : 0;
        std::string last = text::translate("YouTube", "还没有登录 YouTube。");
        while (std::chrono::steady_clock::now() < deadline) {
            if (console.interrupts && console.interrupts() != interrupts)
                throw AppError(text::translate("YouTube", "已取消 YouTube 登录。"));
            // The user closing the browser is the answer "not now".
            if (!login.status().browser_open)
                throw AppError(text::translate("YouTube", "YouTube 登录窗口已关闭，没有保存登录。"));
            // An AppError here only means "try again"; any other exception passes to the outer
            // handler and ends the wait.
            try {
                const YouTubeLoginStatus status = login.capture();
                console.out(json::dump_line(to_json(status)) + "\n");
                return EXIT_DONE;
            } catch (const AppError& not_yet) {
                // Not signed in yet (or the browser is between pages): look again in a moment.
                last = not_yet.what();
            }
            // Interrupts, a closed browser and the deadline are noticed only between sleeps, so
            // each can be seen up to one `poll` late.
            std::this_thread::sleep_for(poll);
        }
        throw AppError(text::arg(text::translate("YouTube", "等待 YouTube 登录超时：%1"), last));
    } catch (const std::exception& error) {
        return failed(console, error);
    }
}

}  // namespace orvanta::cli
