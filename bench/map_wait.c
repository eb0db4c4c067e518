/* Starts a program and prints how many milliseconds pass from just before its start until the X server
 * maps a top-level window of the given name: the window appearing, as the user sees it. It listens for
 * the server's map events instead of polling, so the measurement costs the starting program no CPU.
 *   map_wait NAME TIMEOUT_MS PROGRAM [ARGS...]
 * Prints the milliseconds and the program's process id ("312 4711"); the program is left running.
 * Exit 1 when no such window is mapped within the time-out or the program cannot start. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/* Whether the window (or its client window below a frame) carries the name. */
static int named(Display* display, Window window, const char* name) {
    char* title = NULL;
    int match = 0;
    if (XFetchName(display, window, &title) && title) {
        match = strcmp(title, name) == 0;
        XFree(title);
    }
    return match;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: map_wait NAME TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* name = argv[1];
    const double timeout = atof(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "map_wait: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double started = now_ms();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(ConnectionNumber(display));
        /* Its output is not ours: whoever reads ours must not wait for the program to end. */
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    struct pollfd wait_for = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && named(display, event.xmap.window, name)) {
                printf("%.0f %d\n", now_ms() - started, (int)child);
                return 0;
            }
        }
        const double left = started + timeout - now_ms();
        int status = 0;
        if (left <= 0 || waitpid(child, &status, WNOHANG) == child) break;
        poll(&wait_for, 1, left > 50 ? 50 : (int)left);
    }
    fprintf(stderr, "map_wait: no window named \"%s\" was mapped\n", name);
    kill(child, SIGTERM);
    return 1;
}
