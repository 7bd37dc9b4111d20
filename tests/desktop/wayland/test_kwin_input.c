/* Pointer and keys for the desktop tests in a headless KWin session. KWin
 * there has no input devices and does not speak the wlroots virtual pointer
 * protocol; it offers its own fake input protocol instead, and only to a
 * program whose desktop entry asks for it (X-KDE-Wayland-Interfaces=
 * org_kde_kwin_fake_input, with Exec= this program's absolute path).
 *
 * It reads commands from standard input, one a line:
 *   move X Y            the pointer to X, Y in the layout's points
 *   down, up            the left button
 *   right-down, right-up
 *   key CODE down|up    a key by its evdev code (linux/input-event-codes.h)
 * and answers "ok" once the compositor has handled the line, or "error ..."
 * for a line it does not understand. It ends at the end of its input. All
 * events come from one fake device kept for the whole run, so that a drag
 * or a key held with a modifier is one device's events, as with a mouse
 * and a keyboard. */
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

/* keyboard_key arrived in version 4 of the protocol. */
enum { WANTED_VERSION = 4 };

static struct org_kde_kwin_fake_input *fake_input;
static uint32_t offered_version;

static void global_added(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                         uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !fake_input) {
        offered_version = version;
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                                      version < WANTED_VERSION ? version : WANTED_VERSION);
    }
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

/* Sends one line's events; returns NULL, or what was wrong with the line. */
static const char *perform(const char *line) {
    long x, y, code;
    char word[32], state[8], extra;
    if (sscanf(line, "move %ld %ld %c", &x, &y, &extra) == 2) {
        if (x < 0 || y < 0) return "a position below zero";
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int((int)x),
                                                        wl_fixed_from_int((int)y));
        return NULL;
    }
    if (sscanf(line, "key %ld %7s %c", &code, state, &extra) == 2) {
        if (offered_version < 4) return "the compositor's fake input has no keys (version below 4)";
        if (code <= 0 || code > KEY_MAX) return "no such key code";
        uint32_t pressed;
        if (strcmp(state, "down") == 0) {
            pressed = WL_KEYBOARD_KEY_STATE_PRESSED;
        } else if (strcmp(state, "up") == 0) {
            pressed = WL_KEYBOARD_KEY_STATE_RELEASED;
        } else {
            return "a key is down or up";
        }
        org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)code, pressed);
        return NULL;
    }
    if (sscanf(line, "%31s %c", word, &extra) != 1) return "unknown command";
    uint32_t button, pressed;
    if (strcmp(word, "down") == 0) {
        button = BTN_LEFT, pressed = WL_POINTER_BUTTON_STATE_PRESSED;
    } else if (strcmp(word, "up") == 0) {
        button = BTN_LEFT, pressed = WL_POINTER_BUTTON_STATE_RELEASED;
    } else if (strcmp(word, "right-down") == 0) {
        button = BTN_RIGHT, pressed = WL_POINTER_BUTTON_STATE_PRESSED;
    } else if (strcmp(word, "right-up") == 0) {
        button = BTN_RIGHT, pressed = WL_POINTER_BUTTON_STATE_RELEASED;
    } else {
        return "unknown command";
    }
    org_kde_kwin_fake_input_button(fake_input, button, pressed);
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 1) {
        fprintf(stderr, "usage: %s  (commands on standard input)\n", argv[0]);
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display to connect to\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "the compositor offers no org_kde_kwin_fake_input to this program: KWin offers it only to "
                        "programs whose desktop entry names it in X-KDE-Wayland-Interfaces\n");
        return 1;
    }
    /* KWin drops a device's events until it has said who it is. */
    org_kde_kwin_fake_input_authenticate(fake_input, "Zelko tests", "drives the desktop tests");
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "the compositor refused the fake input\n");
        return 1;
    }

    /* Line buffering on the answers: the caller waits for each one. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        const char *problem = perform(line);
        if (problem) {
            printf("error %s\n", problem);
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "lost the compositor\n");
            return 1;
        }
        printf("ok\n");
    }

    org_kde_kwin_fake_input_destroy(fake_input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
