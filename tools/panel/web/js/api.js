// The panel's HTTP API as the page uses it: every state change is a POST with a JSON body
// carrying this page's client id, and the card's state comes as an event stream.

function makeClientId() {
    const bytes = new Uint8Array(6);
    crypto.getRandomValues(bytes);
    return "page-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// Made once per load, so that the server tells this page from another one open at once.
export const clientId = makeClientId();

export class ApiError extends Error {
    constructor(endpoint, status, body) {
        super(`${endpoint}: ${body.error || "status " + status}` +
              (body.text ? ` (${body.text})` : ""));
        this.status = status;
        this.body = body;
    }
}

async function answer(endpoint, response) {
    let body = {};
    try {
        body = await response.json();
    } catch {
        // a reply without a JSON body keeps the empty object
    }
    if (!response.ok) throw new ApiError(endpoint, response.status, body);
    return body;
}

// keepalive lets the request outlive the page, for the stops sent while it closes.
export async function post(endpoint, fields = {}, { keepalive = false } = {}) {
    const response = await fetch("/api/" + endpoint, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ client: clientId, ...fields }),
        credentials: "same-origin",
        keepalive,
    });
    return answer(endpoint, response);
}

export async function get(endpoint) {
    const response = await fetch("/api/" + endpoint, { credentials: "same-origin" });
    return answer(endpoint, response);
}

// Opens the event stream. `handlers` has one function per event name ("state", "interrupt",
// "path", "program", "trace") and `lost`, called as soon as the stream fails; the browser
// opens it again by itself, and the next state event shows that the card is back.
export function openEvents(handlers) {
    const source = new EventSource("/api/events?client=" + encodeURIComponent(clientId));
    for (const name of ["state", "interrupt", "path", "program", "trace"]) {
        source.addEventListener(name, (event) => {
            let data;
            try {
                data = JSON.parse(event.data);
            } catch {
                return;
            }
            handlers[name]?.(data);
        });
    }
    source.addEventListener("error", () => handlers.lost?.());
    return source;
}
