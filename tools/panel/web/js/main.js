// The page: it shows the state the server pushes and turns the user's clicks into requests.
import { clientId, get, post, openEvents } from "./api.js";
import { attachJog, endPress, watchPage } from "./jog.js";
import { AXIS_COLOURS, PathView, Scope } from "./draw.js";

const $ = (id) => document.getElementById(id);

// The virtual card's meanings of the cause bits; on a real card they are its firmware's.
const VIRTUAL_CAUSES = ["X drive ended", "Y drive ended", "Z drive ended", "U drive ended",
                        "path ended", "debug event", "program's signal", "queued program ended"];
const INPUT_LAMPS = 8;
const LOG_LINES = 500;
const TRACE_RECORDS = 200;
// The server sends a state at least twice a second; a longer silence is a lost connection.
const SILENCE_MS = 1500;
const RUNNING_STATES = new Set(["running", "held", "stopping"]);

let state = null;  // the last state, null while the connection is lost
let lastStateAt = 0;
// The forms start from the card's settings, and are the user's from then on.
let interruptsFormFilled = false;
let registrationFormFilled = false;

const pathView = new PathView($("path"));
const scope = new Scope($("scope-canvas"));

// ---- messages

let messageTimer = null;
function report(error) {
    const message = $("message");
    message.textContent = error.message || String(error);
    message.hidden = false;
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => { message.hidden = true; }, 8000);
}

function act(endpoint, fields) {
    return post(endpoint, fields).catch((error) => {
        report(error);
        throw error;
    });
}

// Sends a request for a click and reports its failure; the click's own result is the state.
function click(endpoint, fields = {}) {
    act(endpoint, fields).catch(() => {});
}

// ---- the connection

function lose() {
    endPress();
    if (state === null && document.body.classList.contains("lost")) return;
    state = null;
    document.body.classList.add("lost");
    $("lost").hidden = false;
    for (const element of document.querySelectorAll(".live")) {
        element.textContent = "—";
        delete element.dataset.value;
    }
    for (const lamp of document.querySelectorAll(".lamp")) lamp.classList.remove("on");
    updateButtons();
}

setInterval(() => {
    if (state !== null && performance.now() - lastStateAt > SILENCE_MS) lose();
}, 250);

function showValue(element, value, text = String(value)) {
    element.textContent = text;
    element.dataset.value = value;
}

// ---- the state

function onState(next) {
    state = next;
    lastStateAt = performance.now();
    document.body.classList.remove("lost");
    $("lost").hidden = true;
    if (!next.connected) {
        report(new Error("the server has lost the card"));
    }
    showCard(next.card);
    showAxes(next.axes || [], next.limits);
    showStop(next);
    showControl(next.control);
    showInterrupts(next.interrupts);
    showProgram(next.program);
    const time = next.card_time_ms ?? performance.now();
    if (scope.samples.length > 0 && time < scope.samples[scope.samples.length - 1].t) scope.clear();
    scope.add(time, next.axes || []);
}

function showCard(card) {
    if (!card) return;
    showValue($("card-registered"), card.registered ? 1 : 0,
              card.registered ? `card ${card.number} in slot ${card.slot}` +
                                (card.virtual ? " (virtual card)" : "")
                              : "not registered");
    showValue($("card-firmware"), card.firmware,
              `${card.firmware} (0x${Number(card.firmware).toString(16).toUpperCase()})`);
    showValue($("card-timeout"), card.timeout_ms,
              card.timeout_ms === 0 ? "none (waits without limit)" : `${card.timeout_ms} ms`);
    if (!registrationFormFilled) {
        registrationFormFilled = true;
        $("register-card").value = card.number;
        $("register-slot").value = card.slot;
        $("timeout-ms").value = card.timeout_ms;
    }
    const fault = card.fault || { code: 0, text: "" };
    showValue($("card-fault"), fault.code, `${fault.code}: ${fault.text}`);
    $("card-fault").classList.toggle("bad", fault.code !== 0);
}

const axisRows = [];

function makeAxisRow(axis, index) {
    const row = document.createElement("tr");
    row.dataset.axis = axis.name;
    const cell = (className) => {
        const td = document.createElement("td");
        if (className) {
            td.className = className;
            const value = document.createElement("span");
            value.className = "live";
            value.textContent = "—";
            td.append(value);
        }
        row.append(td);
        return td;
    };
    const name = cell();
    name.textContent = axis.name;
    name.className = "name";
    cell("logical");
    cell("encoder");
    cell("speed");
    cell("stop-error");
    const inputs = cell();
    inputs.className = "inputs";
    for (let bit = 0; bit < INPUT_LAMPS; ++bit) {
        const lamp = document.createElement("span");
        lamp.className = "lamp";
        lamp.title = `input ${bit}`;
        inputs.append(lamp);
    }
    const jog = cell();
    jog.className = "jog";
    for (const [direction, label] of [[-1, "−"], [1, "+"]]) {
        const button = document.createElement("button");
        button.className = direction > 0 ? "jog-plus motion" : "jog-minus motion";
        button.textContent = `${axis.name}${label}`;
        attachJog(button, index, direction, jogSettings, report);
        jog.append(button);
    }
    const other = cell();
    for (const [label, endpoint] of [["Home", "axis/home"], ["Zero", "axis/zero"]]) {
        const button = document.createElement("button");
        button.className = `${label.toLowerCase()} motion`;
        button.textContent = label;
        button.addEventListener("click", () => click(endpoint, { axis: index }));
        other.append(button);
    }
    $("axis-rows").append(row);
    return row;
}

function withMm(value, mm, unit = "mm", digits = 3) {
    return mm === undefined || mm === null ? String(value)
                                           : `${value} (${mm.toFixed(digits)} ${unit})`;
}

function showAxes(axes, limits) {
    axes.forEach((axis, index) => {
        const row = axisRows[index] || (axisRows[index] = makeAxisRow(axis, index));
        const value = (className) => row.querySelector(`.${className} .live`);
        showValue(value("logical"), axis.logical, withMm(axis.logical, axis.logical_mm));
        showValue(value("encoder"), axis.encoder, withMm(axis.encoder, axis.encoder_mm));
        showValue(value("speed"), axis.speed,
                  withMm(axis.speed, axis.speed_mm_per_min, "mm/min", 1));
        if (axis.travel_mm) {
            row.querySelector(".name").title = `travel ${axis.travel_mm[0]} to ${axis.travel_mm[1]} mm`;
        }
        showValue(value("stop-error"), axis.stop_error, axis.stop_error_text || String(axis.stop_error));
        row.classList.toggle("moving", !!axis.moving);
        row.querySelectorAll(".lamp").forEach((lamp, bit) => {
            lamp.classList.toggle("on", ((axis.inputs >> bit) & 1) === 1);
        });
    });
    showScopeAxes(axes);
    if (limits) {
        $("jog-speed").max = limits.jog_speed_max;
        $("step-size").max = limits.step_max;
    }
}

// ---- jog settings, within the limits the server gives

// The field's value within 1..its max; a field left empty counts as 1 and is kept as typed.
function capped(input) {
    const max = Number(input.max) || Infinity;
    const value = Math.min(Math.max(Number(input.value) || 1, 1), max);
    if (input.value !== "" && Number(input.value) !== value) input.value = value;
    return value;
}

const jogSettings = {
    speed: () => capped($("jog-speed")),
    step: () => capped($("step-size")),
};
$("jog-speed").addEventListener("change", () => jogSettings.speed());
$("step-size").addEventListener("change", () => jogSettings.step());

// ---- stop

function showStop(next) {
    $("stopped").hidden = !next.stopped;
    $("release").hidden = !next.stopped;
    $("direct-held").hidden = !next.stop_direct_held;
    updateButtons();
}

function stopEverything() {
    endPress();
    post("stop", {}).then((reply) => {
        $("stopped").hidden = false;
        $("release").hidden = false;
        if (reply.direct_held) $("direct-held").hidden = false;
        updateButtons();
    }).catch(report);
}

$("stop").addEventListener("click", stopEverything);
document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
        event.preventDefault();
        stopEverything();
    }
});
$("release").addEventListener("click", () => click("release"));

function programRunning() {
    return state !== null && RUNNING_STATES.has(state.program?.state);
}

function updateButtons() {
    const refused = state === null || state.stopped || programRunning();
    for (const button of document.querySelectorAll("button.motion")) button.disabled = refused;
    for (const id of ["reset", "register-form"]) {
        const element = $(id);
        const disabled = state === null || programRunning();
        if (element.tagName === "FORM") {
            element.querySelector("button").disabled = disabled;
        } else {
            element.disabled = disabled;
        }
    }
    const program = state?.program?.state ?? "none";
    $("run").disabled = state === null || state.stopped || program === "none" || RUNNING_STATES.has(program);
    $("check").disabled = program === "none" || RUNNING_STATES.has(program);
    $("hold").disabled = program !== "running";
    $("resume").disabled = program !== "held";
    $("program-stop").disabled = !RUNNING_STATES.has(program);
}

// ---- control

function showControl(control) {
    const holder = control?.holder ?? null;
    const mine = holder === clientId;
    $("holder").textContent = holder === null ? "nobody" : mine ? "this page" : holder;
    $("take-control").hidden = mine;
    $("give-control").hidden = !mine;
}

$("take-control").addEventListener("click", () => {
    const holder = state?.control?.holder;
    if (holder && holder !== clientId &&
        !confirm(`${holder} holds control of the card. Take it over?`)) return;
    click("control", { take: true });
});
$("give-control").addEventListener("click", () => click("control", { take: false }));

// ---- card

$("register-form").addEventListener("submit", (event) => {
    event.preventDefault();
    click("card/register", { card: Number($("register-card").value), slot: Number($("register-slot").value) });
});
$("timeout-form").addEventListener("submit", (event) => {
    event.preventDefault();
    click("card/timeout", { ms: Number($("timeout-ms").value) });
});
$("reset").addEventListener("click", () => click("card/reset"));
$("clear-fault").addEventListener("click", () => click("card/clear-fault"));

// ---- interrupts

const causeBoxes = VIRTUAL_CAUSES.map((_, bit) => {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.value = 1 << bit;
    const text = document.createElement("span");
    label.append(box, text);
    $("cause-bits").append(label);
    return { box, text, bit };
});

function showInterrupts(interrupts) {
    for (const { text, bit } of causeBoxes) {
        text.textContent = `${1 << bit}` + (state?.card?.virtual ? ` ${VIRTUAL_CAUSES[bit]}` : "");
    }
    if (!interrupts) return;
    showValue($("interrupts-state"), interrupts.causes,
              `${interrupts.enabled ? "on" : "off"}, causes ${interrupts.causes}`);
    if (!interruptsFormFilled) {
        interruptsFormFilled = true;
        $("interrupts-enabled").checked = interrupts.enabled;
        for (const { box, bit } of causeBoxes) box.checked = ((interrupts.causes >> bit) & 1) === 1;
    }
}

$("interrupts-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const causes = causeBoxes.reduce((bits, { box }) => bits | (box.checked ? Number(box.value) : 0), 0);
    click("interrupts", { enabled: $("interrupts-enabled").checked, causes });
});

function onInterrupt(data) {
    const line = document.createElement("li");
    const bits = causeBoxes.filter(({ bit }) => (data.code >> bit) & 1).map(({ bit }) => 1 << bit);
    line.textContent = `${Number(data.card_ms).toFixed(1)} ms  code ${data.code}` +
                       (bits.length ? `  (${bits.join(" + ")})` : "");
    const log = $("interrupt-log");
    log.prepend(line);
    while (log.children.length > LOG_LINES) log.lastChild.remove();
}

// ---- program

async function loadFiles() {
    try {
        const { files } = await get("files");
        const select = $("files");
        select.replaceChildren();
        const dirs = new Set(files.map((file) => file.dir));
        for (const file of files) {
            const option = document.createElement("option");
            option.value = JSON.stringify({ dir: file.dir, path: file.path });
            option.textContent = (dirs.size > 1 ? `${file.dir}: ` : "") + `${file.path} (${file.size} bytes)`;
            select.append(option);
        }
        $("open-file").disabled = files.length === 0;
    } catch (error) {
        report(error);
    }
}

// The program's lines, numbered: an upload's text, or a file's from the reply. A reply
// without the text (a service of one's own may send only the number of lines) leaves the
// lines there, empty, to be marked.
function showCode(text, lines = 0) {
    const code = $("code");
    code.replaceChildren();
    const contents = text !== null ? text.replace(/\r?\n$/, "").split(/\r?\n/)
                                   : Array.from({ length: lines }, () => "");
    contents.forEach((content, index) => {
        const line = document.createElement("li");
        line.dataset.line = index + 1;
        line.textContent = content || " ";
        code.append(line);
    });
    currentLine = 0;
}

function showErrors(errors) {
    const list = $("errors");
    list.replaceChildren();
    for (const line of $("code").querySelectorAll("li.error")) line.classList.remove("error");
    for (const note of $("code").querySelectorAll(".note")) note.remove();
    for (const error of errors) {
        const item = document.createElement("li");
        item.dataset.line = error.line;
        item.textContent = `line ${error.line}` + (error.column ? `, column ${error.column}` : "") +
                           `: ${error.message}`;
        list.append(item);
        const line = $("code").querySelector(`li[data-line="${error.line}"]`);
        if (line) {
            line.classList.add("error");
            const note = document.createElement("div");
            note.className = "note";
            note.textContent = error.message;
            line.append(note);
        }
    }
}

let currentLine = 0;
function showLine(number) {
    if (number === currentLine) return;
    currentLine = number;
    const code = $("code");
    code.querySelector("li.current")?.classList.remove("current");
    const line = code.querySelector(`li[data-line="${number}"]`);
    if (!line) return;
    line.classList.add("current");
    code.scrollTop = line.offsetTop - code.clientHeight / 2;
}

let shownProgramState = "none";
function showProgram(program) {
    if (!program) return;
    $("program-name").textContent = program.name || "no program";
    showValue($("program-state"), program.state);
    showValue($("program-line"), program.line);
    showValue($("program-time"), program.card_time_s, Number(program.card_time_s).toFixed(1));
    showValue($("program-left"), program.time_left_s, Number(program.time_left_s).toFixed(1));
    $("program-message").textContent = program.message ? `: ${program.message}` : "";
    showLine(program.line);
    if (program.state !== shownProgramState) {
        shownProgramState = program.state;
        updateButtons();
    }
}

function onProgram(data) {
    if (state?.program) Object.assign(state.program, data);
    showValue($("program-state"), data.state);
    showValue($("program-line"), data.line);
    showLine(data.line);
    if (data.state !== shownProgramState) {
        shownProgramState = data.state;
        updateButtons();
    }
}

async function opened(reply, text) {
    showCode(reply.text ?? text ?? null, reply.lines ?? 0);
    showErrors([]);
    pathView.setPlanned([]);
    await check();
}

$("open-file").addEventListener("click", async () => {
    const choice = $("files").value;
    if (!choice) return;
    try {
        opened(await act("program/open", JSON.parse(choice)), null);
    } catch {
        // reported
    }
});

$("upload").addEventListener("change", async () => {
    const file = $("upload").files[0];
    if (!file) return;
    const text = await file.text();
    try {
        opened(await act("program/open", { name: file.name, text }), text);
    } catch {
        // reported
    }
    $("upload").value = "";
});

// Checks the program and draws its planned path; true when it has no errors.
async function check() {
    try {
        const reply = await act("program/check");
        showErrors(reply.errors || []);
        pathView.setPlanned(reply.path || []);
        return reply.ok;
    } catch {
        return false;
    }
}

$("check").addEventListener("click", () => check());
$("run").addEventListener("click", async () => {
    if (!(await check())) return;
    pathView.clearTaken();
    click("program/run", { start_line: 0 });
});
$("hold").addEventListener("click", () => click("program/hold"));
$("resume").addEventListener("click", () => click("program/resume"));
$("program-stop").addEventListener("click", () => click("program/stop"));

// ---- scope

const scopeBoxes = [];
function showScopeAxes(axes) {
    axes.forEach((axis, index) => {
        if (scopeBoxes[index]) return;
        const label = document.createElement("label");
        label.style.color = AXIS_COLOURS[index];
        const box = document.createElement("input");
        box.type = "checkbox";
        box.checked = scope.shown.has(index);
        box.addEventListener("change", () => {
            if (box.checked) scope.shown.add(index); else scope.shown.delete(index);
            scope.redraw();
        });
        label.append(box, ` ${axis.name}`);
        $("scope-axes").append(label);
        scopeBoxes[index] = box;
    });
}

// ---- trace

function traceRow(record) {
    const row = document.createElement("tr");
    const fields = Object.entries(record.fields || {}).map(([name, value]) => `${name}=${value}`).join(" ");
    for (const text of [record.seq ?? "", record.t_ms ?? "", record.kind ?? "", record.name ?? `code ${record.code}`, fields]) {
        const cell = document.createElement("td");
        cell.textContent = text;
        row.append(cell);
    }
    return row;
}

function traceFilter() {
    return $("trace-command").value.trim().toUpperCase();
}

async function loadTrace() {
    const command = traceFilter();
    try {
        const { records } = await get("trace" + (command ? `?command=${encodeURIComponent(command)}` : ""));
        $("trace-rows").replaceChildren(...records.slice(-TRACE_RECORDS).reverse().map(traceRow));
    } catch (error) {
        report(error);
    }
}

function onTrace(record) {
    const command = traceFilter();
    if (command && record.name !== command) return;
    const rows = $("trace-rows");
    rows.prepend(traceRow(record));
    while (rows.children.length > TRACE_RECORDS) rows.lastChild.remove();
}

$("trace-form").addEventListener("submit", (event) => {
    event.preventDefault();
    loadTrace();
});

// ---- start

let events = null;
function start() {
    events?.close();
    events = openEvents({
        state: onState,
        interrupt: onInterrupt,
        path: (data) => pathView.addTaken(data.points || []),
        program: onProgram,
        trace: onTrace,
        lost: lose,
    });
    loadFiles();
    loadTrace();
}

$("login-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
        await post("session", { token: $("token").value });
        $("login").hidden = true;
        start();
    } catch (error) {
        report(error);
    }
});

watchPage();
updateButtons();
get("state").then(() => start(), (error) => {
    if (error.status === 401) {
        $("login").hidden = false;
    } else {
        report(error);
        start();
    }
});
