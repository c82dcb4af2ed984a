// Watches a program's window from outside, as the user sees it, through the
// X server:
//   - process start to first paint: the first time the window's pixels are
//     not all one colour;
//   - the last change: the last time its pixels changed (the last line
//     painted), until they stay still for the quiet time or the program ends;
//   - stalls: a _NET_WM_PING every 10 ms (the window manager's "is it still
//     answering?"); the longest wait for an answer is the longest time the
//     window could not react.
// Each line the program prints is passed on with the time it came, so a
// benchmark can mark the moment it acted (a poll, a paste). With --file, a
// file's reads and writes are marked as well (inotify): "file-written" at the
// first write after a read, "file-read" at the first read after a write, so
// that the program's first look at bytes written from outside is seen from
// outside.
//
// With --slow, each answer to a ping that took longer than MS is marked,
// "slow_ping_ms=WAIT" at the time it came, so that a benchmark can tell in
// which of its phases the window held.
//
// With --changes, each change of the window's pixels is marked ("changed").
// Pings start at the first paint, or with --ping-from-map as soon as the
// window is mapped (for a program that starts working before it first paints).
//
//   xwatch [--quiet MS] [--name TEXT] [--file PATH] [--slow MS] [--changes] [--ping-from-map]
//          -- program arguments...
//
// Without --name the window is the first one mapped by the program's process
// (_NET_WM_PID); with it, the first mapped whose title holds TEXT.
// Prints: start_epoch_ms= (the wall clock at process start, to put other
// clocks' times beside these), child_pid=, first_paint_ms= last_change_ms=
// longest_ping_ms= pings= (times from process start) peak_rss_mb= (the
// program's), and "mark_ms=T line" for each line of the program's.

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::string property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    std::string value;
    if (reply)
        value.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                     std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    double quietMs = 3000, slowMs = -1;
    bool changes = false, pingFromMap = false;
    std::string name, watched;
    int first = 1;
    for (; first < argc; ++first) {
        if (!std::strcmp(argv[first], "--quiet") && first + 1 < argc)
            quietMs = std::atof(argv[++first]);
        else if (!std::strcmp(argv[first], "--name") && first + 1 < argc)
            name = argv[++first];
        else if (!std::strcmp(argv[first], "--changes"))
            changes = true;
        else if (!std::strcmp(argv[first], "--ping-from-map"))
            pingFromMap = true;
        else if (!std::strcmp(argv[first], "--slow") && first + 1 < argc)
            slowMs = std::atof(argv[++first]);
        else if (!std::strcmp(argv[first], "--file") && first + 1 < argc)
            watched = argv[++first];
        else if (!std::strcmp(argv[first], "--"))
            break;
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: xwatch [--quiet MS] [--name TEXT] [--file PATH] [--slow MS] [--changes] [--ping-from-map] -- program arguments...\n");
        return 2;
    }

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xwatch: no X display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    // Windows mapped; and the answers to pings, which go to the root window.
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootEvents);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING"),
                     pidAtom = atom(c, "_NET_WM_PID"), wmName = atom(c, "_NET_WM_NAME"),
                     utf8 = atom(c, "UTF8_STRING");
    xcb_flush(c);

    // The file may not be there yet: its folder is watched, and its name picked out.
    int notify = -1;
    std::string watchedName;
    if (!watched.empty()) {
        notify = inotify_init1(IN_NONBLOCK);
        const std::size_t slash = watched.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : watched.substr(0, slash);
        watchedName = slash == std::string::npos ? watched : watched.substr(slash + 1);
        if (notify < 0 || inotify_add_watch(notify, folder.c_str(), IN_ACCESS | IN_MODIFY) < 0) {
            std::fprintf(stderr, "xwatch: cannot watch %s\n", folder.c_str());
            return 2;
        }
    }
    bool readSinceWrite = true, writtenSinceRead = true;

    int out[2];
    if (pipe(out) != 0)
        return 2;
    const double start = nowMs();
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    std::printf("start_epoch_ms=%.0f\n", wall.tv_sec * 1000.0 + wall.tv_nsec / 1e6);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::printf("child_pid=%d\n", int(child));
    std::fflush(stdout);

    xcb_window_t window = XCB_NONE;
    double firstPaint = -1, lastChange = -1, lastCheck = 0, longestPing = 0;
    uint64_t lastHash = 0;
    std::vector<uint32_t> previous;
    uint32_t pingSerial = 0;
    double pingSent = -1, lastPing = 0;
    long pings = 0;
    bool childGone = false;
    std::string pending;
    int status = 0;

    const auto finish = [&](const rusage &usage) {
        if (pingSent >= 0)
            longestPing = std::max(longestPing, nowMs() - pingSent);
        std::printf("first_paint_ms=%.0f last_change_ms=%.0f longest_ping_ms=%.0f pings=%ld peak_rss_mb=%.0f\n",
                    firstPaint, lastChange, longestPing, pings, usage.ru_maxrss / 1024.0);
        std::fflush(stdout);
    };
    rusage usage{};

    while (true) {
        pollfd fds[3] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {notify, POLLIN, 0}, {out[0], POLLIN, 0}};
        poll(fds, childGone ? 2 : 3, 5);
        const double now = nowMs();

        if (notify >= 0) {
            alignas(inotify_event) char events[8192];
            ssize_t got;
            while ((got = read(notify, events, sizeof events)) > 0) {
                for (char *at = events; at < events + got;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(at);
                    at += sizeof(inotify_event) + event->len;
                    if (!event->len || watchedName != event->name)
                        continue;
                    if ((event->mask & IN_MODIFY) && readSinceWrite) {
                        std::printf("mark_ms=%.0f file-written\n", now - start);
                        readSinceWrite = false;
                        writtenSinceRead = true;
                    } else if ((event->mask & IN_ACCESS) && writtenSinceRead) {
                        std::printf("mark_ms=%.0f file-read\n", now - start);
                        writtenSinceRead = false;
                        readSinceWrite = true;
                    }
                }
            }
            std::fflush(stdout);
        }

        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
            pending.append(buffer, std::size_t(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::printf("mark_ms=%.0f %s\n", now - start, pending.substr(0, end).c_str());
                pending.erase(0, end + 1);
            }
            std::fflush(stdout);
        }

        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY && window == XCB_NONE) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                bool ours;
                if (name.empty()) {
                    const std::string pid = property(c, map->window, pidAtom, XCB_ATOM_CARDINAL);
                    ours = pid.size() == 4 && *reinterpret_cast<const uint32_t *>(pid.data()) == uint32_t(child);

                } else {
                    ours = property(c, map->window, wmName, utf8).find(name) != std::string::npos;
                }
                if (ours)
                    window = map->window;
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == protocols && message->data.data32[0] == ping &&
                    message->data.data32[1] == pingSerial && pingSent >= 0) {
                    longestPing = std::max(longestPing, now - pingSent);
                    if (slowMs >= 0 && now - pingSent > slowMs) {
                        std::printf("mark_ms=%.0f slow_ping_ms=%.0f\n", now - start, now - pingSent);
                        std::fflush(stdout);
                    }
                    pingSent = -1;
                    ++pings;
                }
            } else if (type == XCB_DESTROY_NOTIFY &&
                       reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == window) {
                window = XCB_NONE;
                pingSent = -1;
            }
            std::free(event);
        }

        if (window != XCB_NONE && pingSent < 0 && (firstPaint >= 0 || pingFromMap) && now - lastPing >= 10) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = ++pingSerial;
            message.data.data32[2] = window;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
            xcb_flush(c);
            pingSent = lastPing = now;
        }

        if (window != XCB_NONE && now - lastCheck >= 10) {
            lastCheck = now;
            xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
            if (geometry) {
                xcb_get_image_reply_t *image = xcb_get_image_reply(
                    c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height,
                                     ~0u),
                    nullptr);
                if (image) {
                    const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
                    const int count = xcb_get_image_data_length(image) / 4;
                    uint64_t hash = 1469598103934665603ull;
                    bool uniform = true;
                    for (int i = 0; i < count; ++i) {
                        hash = (hash ^ pixels[i]) * 1099511628211ull;
                        uniform = uniform && pixels[i] == pixels[0];
                    }
                    if (!uniform && firstPaint < 0)
                        firstPaint = lastChange = nowMs() - start;
                    else if (firstPaint >= 0 && hash != lastHash)
                        lastChange = nowMs() - start;
                    if (changes && firstPaint >= 0 && hash != lastHash) {
                        // Where: the smallest box holding every pixel changed since the last look.
                        const int width = geometry->width;
                        int left = width, top = count, right = -1, bottom = -1;
                        if (int(previous.size()) == count && width > 0)
                            for (int i = 0; i < count; ++i)
                                if (pixels[i] != previous[std::size_t(i)]) {
                                    left = std::min(left, i % width);
                                    right = std::max(right, i % width);
                                    top = std::min(top, i / width);
                                    bottom = std::max(bottom, i / width);
                                }
                        if (right >= 0)
                            std::printf("mark_ms=%.0f changed %dx%d+%d+%d\n", lastChange, right - left + 1, bottom - top + 1,
                                        left, top);
                        else
                            std::printf("mark_ms=%.0f changed\n", lastChange);
                        std::fflush(stdout);
                    }
                    if (changes)
                        previous.assign(pixels, pixels + count);
                    lastHash = hash;
                    std::free(image);
                }
                std::free(geometry);
            }
        }

        if (!childGone && wait4(child, &status, WNOHANG, &usage) == child) {
            childGone = true;
            finish(usage);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
        if (firstPaint >= 0 && now - start - lastChange > quietMs) {
            kill(-child, SIGTERM);
            wait4(child, &status, 0, &usage);
            finish(usage);
            return 0;
        }
    }
}
