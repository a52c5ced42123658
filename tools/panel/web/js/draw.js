// Drawing on canvases: the program's path seen from above, and the scope's traces. Both are
// thinned to the pixels they land on, so that 10^5 points draw in a few milliseconds.

// Maps points to pixels with `toPixel` and keeps a point only when it lands at least a pixel
// away from the last one kept; the last point is always kept.
export function thinToPixels(points, toPixel) {
    const kept = [];
    let lastX = 0;
    let lastY = 0;
    for (let i = 0; i < points.length; ++i) {
        const [x, y] = toPixel(points[i]);
        if (i === 0 || i === points.length - 1 ||
            Math.abs(x - lastX) >= 1 || Math.abs(y - lastY) >= 1) {
            kept.push(x, y);
            lastX = x;
            lastY = y;
        }
    }
    return kept;
}

// Gives the canvas as many pixels as it takes on the page, and clears it.
function clearCanvas(canvas) {
    const width = Math.round(canvas.clientWidth) || canvas.width;
    const height = Math.round(canvas.clientHeight) || canvas.height;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.fillStyle = "#fdfdfb";
    context.fillRect(0, 0, width, height);
    return context;
}

function strokePixels(context, pixels, colour, width) {
    if (pixels.length < 2) return;
    context.strokeStyle = colour;
    context.lineWidth = width;
    context.lineJoin = "round";
    context.beginPath();
    context.moveTo(pixels[0], pixels[1]);
    if (pixels.length === 2) context.lineTo(pixels[0] + 0.5, pixels[1]);
    for (let i = 2; i < pixels.length; i += 2) context.lineTo(pixels[i], pixels[i + 1]);
    context.stroke();
}

// A drawing on a canvas that draws itself again at the next frame, once for all the points
// that came in between.
class CanvasDrawing {
    constructor(canvas) {
        this.canvas = canvas;
        this.pending = false;
    }

    redraw() {
        if (this.pending) return;
        this.pending = true;
        requestAnimationFrame(() => {
            this.pending = false;
            this.draw();
        });
    }
}

// The planned path in grey and the path the card has taken over it, in X and Y.
export class PathView extends CanvasDrawing {
    constructor(canvas) {
        super(canvas);
        this.planned = [];
        this.taken = [];
    }

    setPlanned(points) {
        this.planned = points || [];
        this.taken = [];
        this.redraw();
    }

    clearTaken() {
        this.taken = [];
        this.redraw();
    }

    addTaken(points) {
        for (const point of points) this.taken.push(point);
        this.redraw();
    }


    bounds() {
        let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
        for (const list of [this.planned, this.taken]) {
            for (const [x, y] of list) {
                if (x < minX) minX = x;
                if (x > maxX) maxX = x;
                if (y < minY) minY = y;
                if (y > maxY) maxY = y;
            }
        }
        return { minX, minY, maxX, maxY };
    }

    draw() {
        const { canvas } = this;
        const context = clearCanvas(canvas);
        const { minX, minY, maxX, maxY } = this.bounds();
        if (!(minX <= maxX)) return;
        const margin = 12;
        const spanX = Math.max(maxX - minX, 1e-9);
        const spanY = Math.max(maxY - minY, 1e-9);
        const scale = Math.min((canvas.width - 2 * margin) / spanX,
                               (canvas.height - 2 * margin) / spanY);
        const offsetX = (canvas.width - scale * spanX) / 2;
        const offsetY = (canvas.height - scale * spanY) / 2;
        // Y grows upwards, as on the machine.
        const toPixel = ([x, y]) => [offsetX + (x - minX) * scale,
                                     canvas.height - offsetY - (y - minY) * scale];
        strokePixels(context, thinToPixels(this.planned, toPixel), "#b0b0b0", 3);
        strokePixels(context, thinToPixels(this.taken, toPixel), "#1565c0", 1.5);
        const last = this.taken[this.taken.length - 1];
        if (last) {
            const [x, y] = toPixel(last);
            context.fillStyle = "#d32f2f";
            context.beginPath();
            context.arc(x, y, 4, 0, 2 * Math.PI);
            context.fill();
        }
    }
}

export const AXIS_COLOURS = ["#d32f2f", "#2e7d32", "#1565c0", "#8e24aa"];

// Position and speed of the chosen axes over the last WINDOW_MS of card time.
export class Scope extends CanvasDrawing {
    static WINDOW_MS = 10000;

    constructor(canvas) {
        super(canvas);
        this.samples = [];  // {t, logical: [...], speed: [...]}
        this.shown = new Set([0]);
    }

    add(t, axes) {
        this.samples.push({ t, logical: axes.map((a) => a.logical), speed: axes.map((a) => a.speed) });
        while (this.samples.length > 0 && this.samples[0].t < t - Scope.WINDOW_MS) this.samples.shift();
        this.redraw();
    }

    clear() {
        this.samples = [];
        this.redraw();
    }


    draw() {
        const { canvas, samples } = this;
        const context = clearCanvas(canvas);
        const half = canvas.height / 2;
        context.strokeStyle = "#ddd";
        context.lineWidth = 1;
        context.beginPath();
        context.moveTo(0, half);
        context.lineTo(canvas.width, half);
        context.stroke();
        context.fillStyle = "#555";
        context.font = "12px sans-serif";
        context.fillText("position", 4, 14);
        context.fillText("speed", 4, half + 14);
        if (samples.length === 0) return;
        const end = samples[samples.length - 1].t;
        const start = end - Scope.WINDOW_MS;
        for (const axis of this.shown) {
            for (const [quantity, top] of [["logical", 0], ["speed", half]]) {
                let low = Infinity, high = -Infinity;
                for (const sample of samples) {
                    const value = sample[quantity][axis];
                    if (value === undefined) continue;
                    if (value < low) low = value;
                    if (value > high) high = value;
                }
                if (!(low <= high)) continue;
                if (high - low < 1) { high += 0.5; low -= 0.5; }
                const toPixel = (sample) => [
                    ((sample.t - start) / Scope.WINDOW_MS) * canvas.width,
                    top + 20 + (1 - (sample[quantity][axis] - low) / (high - low)) * (half - 30),
                ];
                strokePixels(context, thinToPixels(samples, toPixel), AXIS_COLOURS[axis], 1.5);
            }
        }
    }
}
