/*
 * Turns each post() into pointer requests on a Wayland connection of its own. The first call
 * connects, lets the registry listener bind the seat and the manager, and creates the virtual
 * pointer; later calls reuse it. One mutex covers both this lazy setup and the sending. When setup
 * throws, the pointer stays null, so the next call tries again on whatever was already opened.
 */
#include "wayland/VirtualPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace zelko::platform::VirtualPointer {

namespace {
// The connection and the pointer live as long as the process: a pointer that
// went away between a press and a release would end the drag.
struct Connection {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
};

// Runs while open() waits in its first roundtrip. Of several seats, the first one announced is
// kept.
void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* connection = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !connection->seat)
        connection->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        connection->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void withdrawn(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{announced, withdrawn};

Connection& open() {
    static Connection connection;
    if (connection.pointer) return connection;
    if (!connection.display) connection.display = wl_display_connect(nullptr);
    if (!connection.display) throw std::runtime_error("cannot connect to the Wayland compositor");
    wl_registry* registry = wl_display_get_registry(connection.display);
    wl_registry_add_listener(registry, &registryListener, &connection);
    // The globals arrive as events, so they must be dispatched here before the manager can be
    // tested.
    wl_display_roundtrip(connection.display);
    if (!connection.manager)
        throw std::runtime_error("this compositor offers no virtual pointer (zwlr_virtual_pointer_manager_v1)");
    connection.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection.manager, connection.seat);
    wl_display_roundtrip(connection.display);
    return connection;
}

uint32_t now() {
    using namespace std::chrono;
    // The protocol carries 32 bits, so the value wraps after about 49.7 days.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

void post(MouseAction action, Point at, double width, double height) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    Connection& connection = open();
    // Clamped before the cast: -3.4 rounds to -3, which as unsigned would be 4294967293, and is
    // sent as 0.
    const auto whole = [](double value) { return static_cast<uint32_t>(std::max(0L, std::lround(value))); };
    const uint32_t time = now();
    // The compositor reads the position as a fraction of the extent: 960 of 1920 is the middle.
    // Motion goes first so that the button acts at the new place.
    zwlr_virtual_pointer_v1_motion_absolute(connection.pointer, time, whole(at.x), whole(at.y), whole(width),
                                            whole(height));
    if (action == MouseAction::press)
        zwlr_virtual_pointer_v1_button(connection.pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    if (action == MouseAction::release)
        zwlr_virtual_pointer_v1_button(connection.pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(connection.pointer);
    // Sends the buffered requests and waits until the compositor has handled them.
    if (wl_display_roundtrip(connection.display) < 0) throw std::runtime_error("the Wayland connection broke");
}

}  // namespace zelko::platform::VirtualPointer
