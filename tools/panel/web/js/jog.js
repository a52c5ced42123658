// Jog buttons: a press held longer than HOLD_MS runs the axis until the press ends, a shorter
// one is a click and makes a step. A running jog sends a heartbeat every HEARTBEAT_MS; the
// server stops a jog that it has not heard from for 300 ms.
import { post } from "./api.js";

const HOLD_MS = 200;
const HEARTBEAT_MS = 100;

// The one press in progress on this page, if any.
let active = null;

class Press {
    constructor(axis, direction, settings, report) {
        this.axis = axis;
        this.direction = direction;
        this.settings = settings;
        this.report = report;
        this.ended = false;
        this.jog = null;        // the server's id once the jog runs
        this.starting = false;  // jog/start sent, no answer yet
        this.heartbeat = null;
        this.holdTimer = setTimeout(() => this.startJog(), HOLD_MS);
    }

    async startJog() {
        this.holdTimer = null;
        if (this.ended) return;
        this.starting = true;
        try {
            const reply = await post("jog/start", {
                axis: this.axis,
                direction: this.direction,
                speed: this.settings.speed(),
            });
            this.jog = reply.jog;
        } catch (error) {
            this.report(error);
            this.ended = true;
            return;
        } finally {
            this.starting = false;
        }
        // The press may have ended while the start was on its way.
        if (this.ended) {
            this.sendStop(false);
            return;
        }
        this.heartbeat = setInterval(() => {
            post("jog/heartbeat", { jog: this.jog }).catch((error) => {
                this.report(error);
                this.end(false);
            });
        }, HEARTBEAT_MS);
    }

    sendStop(closing) {
        if (this.jog === null) return;
        const jog = this.jog;
        this.jog = null;
        post("jog/stop", { jog }, { keepalive: closing }).catch((error) => {
            if (!closing) this.report(error);
        });
    }

    // The press ended: released, left, focus lost, the page closing, the stream lost.
    // `asClick` is true only for a release on the button, which is a step when short.
    end(asClick, closing = false) {
        if (this.ended) return;
        this.ended = true;
        if (active === this) active = null;
        if (this.heartbeat !== null) clearInterval(this.heartbeat);
        if (this.holdTimer !== null) {
            clearTimeout(this.holdTimer);
            this.holdTimer = null;
            if (asClick) this.step();
            return;
        }
        this.sendStop(closing);
    }

    step() {
        post("axis/step", {
            axis: this.axis,
            distance: this.direction * this.settings.step(),
            speed: this.settings.speed(),
        }).catch(this.report);
    }
}

// Ends the press in progress for any reason but a release on its button.
export function endPress(closing = false) {
    active?.end(false, closing);
}

export function jogRunning() {
    return active !== null;
}

// Makes `button` a jog button of `axis` in `direction` (1 or -1).
export function attachJog(button, axis, direction, settings, report) {
    button.addEventListener("pointerdown", (event) => {
        if (event.button !== 0 || button.disabled) return;
        event.preventDefault();
        endPress();
        active = new Press(axis, direction, settings, report);
    });
    button.addEventListener("pointerup", () => active?.end(true));
    for (const name of ["pointerleave", "pointercancel", "lostpointercapture"]) {
        button.addEventListener(name, () => endPress());
    }
    button.addEventListener("contextmenu", (event) => event.preventDefault());
    // From the keyboard a jog button makes a step.
    button.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" && event.key !== " ") return;
        event.preventDefault();
        if (event.repeat) return;
        new Press(axis, direction, settings, report).end(true);
    });
}

// A press ends with the window's focus, the page's visibility and the page itself.
export function watchPage() {
    window.addEventListener("blur", () => endPress());
    window.addEventListener("pointerup", () => endPress());
    document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "hidden") endPress(true);
    });
    window.addEventListener("pagehide", () => endPress(true));
    window.addEventListener("beforeunload", () => endPress(true));
}
