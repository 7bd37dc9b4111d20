/* A pointer for the desktop tests in a Wayland session. The headless
 * compositor has no input devices, so nothing reaches a client until some
 * program makes one; this one makes a virtual pointer and keeps it for its
 * whole run, so that a drag (press, moves with the button held, release) is
 * one device's events, as with a real mouse.
 *
 * It reads commands from standard input, one a line:
 *   move X Y     the pointer to X, Y in layout points
 *   down, up     the left button
 *   right-down, right-up
 * and answers "ok" once the compositor has handled the line, or "error ..."
 * for a line it does not understand. It ends at the end of its input.
 *
 * Absolute moves need the size of the area they are measured in. Unless
 * --extent WIDTHxHEIGHT gives it, the program asks the compositor for every
 * output's place and size in the layout and uses the box that holds them. */
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

enum { MAX_OUTPUTS = 16 };

struct output {
    struct wl_output *output;
    struct zxdg_output_v1 *logical;
    int32_t x, y, width, height;
};

static struct wl_seat *seat;
static struct zwlr_virtual_pointer_manager_v1 *manager;
static struct zxdg_output_manager_v1 *output_manager;
static struct output outputs[MAX_OUTPUTS];
static int output_count;

static void global_added(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                         uint32_t version) {
    (void)data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        output_manager = wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, version < 2 ? version : 2);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && output_count < MAX_OUTPUTS) {
        outputs[output_count++].output = wl_registry_bind(registry, name, &wl_output_interface, 1);
    }
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static void logical_position(void *data, struct zxdg_output_v1 *logical, int32_t x, int32_t y) {
    (void)logical;
    struct output *output = data;
    output->x = x;
    output->y = y;
}

static void logical_size(void *data, struct zxdg_output_v1 *logical, int32_t width, int32_t height) {
    (void)logical;
    struct output *output = data;
    output->width = width;
    output->height = height;
}

static void logical_done(void *data, struct zxdg_output_v1 *logical) { (void)data, (void)logical; }
static void logical_name(void *data, struct zxdg_output_v1 *logical, const char *name) {
    (void)data, (void)logical, (void)name;
}
static void logical_description(void *data, struct zxdg_output_v1 *logical, const char *description) {
    (void)data, (void)logical, (void)description;
}

static const struct zxdg_output_v1_listener logical_listener = {
    logical_position, logical_size, logical_done, logical_name, logical_description};

static uint32_t now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int main(int argc, char **argv) {
    long extent_width = 0, extent_height = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--extent") == 0 && i + 1 < argc &&
            sscanf(argv[i + 1], "%ldx%ld", &extent_width, &extent_height) == 2 && extent_width > 0 &&
            extent_height > 0) {
            ++i;
        } else {
            fprintf(stderr, "usage: %s [--extent WIDTHxHEIGHT]\n", argv[0]);
            return 2;
        }
    }

    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display to connect to\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }

    /* The layout's box: its origin is subtracted from every move, its size
     * is the extent, so that one unit is one layout point. */
    long left = 0, top = 0;
    if (extent_width == 0) {
        if (!output_manager || output_count == 0) {
            fprintf(stderr, "cannot learn the layout's size: give --extent\n");
            return 1;
        }
        for (int i = 0; i < output_count; ++i) {
            outputs[i].logical = zxdg_output_manager_v1_get_xdg_output(output_manager, outputs[i].output);
            zxdg_output_v1_add_listener(outputs[i].logical, &logical_listener, &outputs[i]);
        }
        wl_display_roundtrip(display);
        long right = 0, bottom = 0;
        for (int i = 0; i < output_count; ++i) {
            const struct output *o = &outputs[i];
            if (i == 0 || o->x < left) left = o->x;
            if (i == 0 || o->y < top) top = o->y;
            if (i == 0 || o->x + o->width > right) right = o->x + o->width;
            if (i == 0 || o->y + o->height > bottom) bottom = o->y + o->height;
        }
        extent_width = right - left;
        extent_height = bottom - top;
        if (extent_width <= 0 || extent_height <= 0) {
            fprintf(stderr, "the outputs report no size\n");
            return 1;
        }
    }

    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "the compositor refused the pointer\n");
        return 1;
    }

    /* Line buffering on the answers: the caller waits for each one. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        long x, y;
        char extra;
        if (sscanf(line, "move %ld %ld %c", &x, &y, &extra) == 2) {
            x -= left;
            y -= top;
            if (x < 0 || y < 0 || x > extent_width || y > extent_height) {
                printf("error %ld %ld is outside the layout\n", x + left, y + top);
                continue;
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y,
                                                    (uint32_t)extent_width, (uint32_t)extent_height);
        } else {
            char word[32];
            uint32_t button, state;
            if (sscanf(line, "%31s %c", word, &extra) != 1) {
                printf("error unknown command\n");
                continue;
            }
            if (strcmp(word, "down") == 0) {
                button = BTN_LEFT, state = WL_POINTER_BUTTON_STATE_PRESSED;
            } else if (strcmp(word, "up") == 0) {
                button = BTN_LEFT, state = WL_POINTER_BUTTON_STATE_RELEASED;
            } else if (strcmp(word, "right-down") == 0) {
                button = BTN_RIGHT, state = WL_POINTER_BUTTON_STATE_PRESSED;
            } else if (strcmp(word, "right-up") == 0) {
                button = BTN_RIGHT, state = WL_POINTER_BUTTON_STATE_RELEASED;
            } else {
                printf("error unknown command %s\n", word);
                continue;
            }
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, state);
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "lost the compositor\n");
            return 1;
        }
        printf("ok\n");
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
