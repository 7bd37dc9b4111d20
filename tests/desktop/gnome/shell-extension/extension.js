/* exported init */
// What the shell shows, for the desktop tests: GNOME Shell 43 keeps window
// places and its own dialogs to itself (org.gnome.Shell.Introspect answers
// only the portal's backends and gives no positions), so this extension
// answers on the session bus as org.zelko.test.Shell:
//   Windows() -> JSON list of every window: id, title, appId (the Wayland
//     app id), pid, rect [x, y, width, height] of its frame, type (Meta's
//     window type number), fullscreen, focused, hidden, and shown (its actor
//     is on the stage and fully opaque, so no opening animation is left)
//   Dialogs() -> JSON list of the shell's modal dialogs on the stage, such
//     as the portal's "Allow Applications to Take Screenshots?": state (0
//     open, 2 opening, 3 closing), shown, texts (every label in it, in
//     order), and buttons, each with its label, rect and whether it has the
//     keyboard focus.
const { Gio, St } = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `
<node>
  <interface name="org.zelko.test.Shell">
    <method name="Windows"><arg type="s" direction="out" name="windows"/></method>
    <method name="Dialogs"><arg type="s" direction="out" name="dialogs"/></method>
  </interface>
</node>`;

function rectangleOf(actor) {
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return [Math.round(x), Math.round(y), Math.round(width), Math.round(height)];
}

function descendants(actor, found = []) {
    for (const child of actor.get_children()) {
        found.push(child);
        descendants(child, found);
    }
    return found;
}

class Inspector {
    Windows() {
        const focus = global.display.get_focus_window();
        const windows = global.get_window_actors().map(actor => {
            const window = actor.get_meta_window();
            const frame = window.get_frame_rect();
            return {
                id: window.get_id(),
                title: window.get_title() || '',
                appId: window.get_wm_class() || '',
                pid: window.get_pid(),
                rect: [frame.x, frame.y, frame.width, frame.height],
                type: window.get_window_type(),
                fullscreen: window.is_fullscreen(),
                focused: window === focus,
                hidden: window.is_hidden(),
                shown: actor.is_mapped() && actor.opacity === 255 && actor.scale_x === 1 && actor.scale_y === 1,
            };
        });
        return JSON.stringify(windows);
    }

    Dialogs() {
        // Closed dialogs that the shell keeps for later are left out.
        const open = Main.layoutManager.modalDialogGroup.get_children().filter(dialog => dialog.visible);
        const dialogs = open.map(dialog => {
            const inside = descendants(dialog);
            const focus = global.stage.get_key_focus();
            return {
                state: dialog.state,
                shown: dialog.is_mapped() && dialog.opacity === 255,
                texts: inside.filter(actor => actor instanceof St.Label).map(label => label.get_text()),
                buttons: inside.filter(actor => actor instanceof St.Button).map(button => ({
                    label: button.get_label() || '',
                    rect: rectangleOf(button),
                    focused: button === focus,
                })),
            };
        });
        return JSON.stringify(dialogs);
    }
}

class Extension {
    enable() {
        this._inspector = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new Inspector());
        this._inspector.export(Gio.DBus.session, '/org/zelko/test/Shell');
        this._name = Gio.DBus.session.own_name('org.zelko.test.Shell', Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.DBus.session.unown_name(this._name);
        this._inspector.unexport();
        this._inspector = null;
    }
}

function init() {
    return new Extension();
}
