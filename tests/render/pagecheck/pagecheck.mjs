// Opens pages in headless Chromium and checks them as a reader's browser shows them: axe-core's
// rules, the headings, and whether the page is wider than the screen.
//
//   node pagecheck.mjs CHROMIUM AXE_SCRIPT PROFILE_FOLDER JOB_FILE
//
// The job file is JSON: {"views": [{"width": 1280, "height": 900, "scheme": "light"}, ...],
// "pages": ["file:///...", ...], "screenshots": {"file:///...": "/path/prefix"}}. Every page is
// opened in every view; one JSON line per page and view is written to standard output:
// {"page", "width", "scheme", "violations": [{"id", "impact", "help", "nodes": [...]}],
//  "headingOnes", "articlesWithoutHeading", "scrollWidth", "viewportWidth", "widest"}.
// The browser is driven over its DevTools pipe (no port is opened) and closed at the end.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';

const [chromium, axeScript, profile, jobFile] = process.argv.slice(2);
const job = JSON.parse(readFileSync(jobFile, 'utf8'));
const axeSource = readFileSync(axeScript, 'utf8');
const callTimeoutMs = 60000;

// Nothing but the pages, which are files: no name is looked up, no extension runs (Debian's
// start script turns their updates on), and passwords stay in the profile, not in the desktop's
// keyring. The browser's own services still try to reach servers now and then; the caller runs
// this in a network namespace of its own, where nothing is reachable.
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-extensions', '--disable-default-apps', '--password-store=basic',
    '--host-resolver-rules=MAP * ~NOTFOUND',
    '--hide-scrollbars', '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'];
if (process.getuid && process.getuid() === 0)
    flags.push('--no-sandbox');
const browser = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserLog = '';
browser.stderr.on('data', chunk => { browserLog = (browserLog + chunk).slice(-4000); });

const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
let nextId = 1;
const waiting = new Map();
const listeners = [];
let pending = Buffer.alloc(0);
fromBrowser.on('data', chunk => {
    pending = Buffer.concat([pending, chunk]);
    let end;
    while ((end = pending.indexOf(0)) >= 0) {
        const message = JSON.parse(pending.subarray(0, end).toString('utf8'));
        pending = pending.subarray(end + 1);
        if (message.id !== undefined && waiting.has(message.id)) {
            const { resolve, reject, timer } = waiting.get(message.id);
            waiting.delete(message.id);
            clearTimeout(timer);
            if (message.error)
                reject(new Error(JSON.stringify(message.error)));
            else
                resolve(message.result);
        } else if (message.method) {
            for (const listener of [...listeners])
                listener(message);
        }
    }
});

function fail(text) {
    process.stderr.write(`${text}\n${browserLog}\n`);
    browser.kill('SIGKILL');
    process.exit(1);
}
let closing = false;
browser.on('exit', code => { if (waiting.size && !closing) fail(`chromium ended (${code}) during a call`); });

function send(method, params = {}, sessionId) {
    const id = nextId++;
    const message = { id, method, params };
    if (sessionId)
        message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
        // The browser's pipes keep this script running while it waits, not the timer.
        const timer = setTimeout(() => reject(new Error(`${method}: no answer in ${callTimeoutMs} ms`)), callTimeoutMs);
        timer.unref();
        waiting.set(id, { resolve, reject, timer });
        toBrowser.write(JSON.stringify(message) + '\0');
    });
}

function nextEvent(method, sessionId) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`${method}: not seen in ${callTimeoutMs} ms`)), callTimeoutMs);
        const listener = message => {
            if (message.method !== method || message.sessionId !== sessionId)
                return;
            listeners.splice(listeners.indexOf(listener), 1);
            clearTimeout(timer);
            resolve(message.params);
        };
        listeners.push(listener);
    });
}

async function evaluate(expression, sessionId) {
    const answer = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (answer.exceptionDetails)
        throw new Error(`script failed: ${JSON.stringify(answer.exceptionDetails).slice(0, 2000)}`);
    return answer.result.value;
}

// What the page shows beyond the screen: its width, and the element reaching furthest right.
const measure = `(() => {
    const viewportWidth = document.documentElement.clientWidth;
    let widest = null, right = 0;
    for (const element of document.body.querySelectorAll('*')) {
        const box = element.getBoundingClientRect();
        const reach = Math.max(box.right, box.left + element.scrollWidth);
        if (reach > right) { right = reach; widest = element; }
    }
    return { scrollWidth: document.documentElement.scrollWidth, viewportWidth,
             headingOnes: document.querySelectorAll('h1').length,
             articlesWithoutHeading: [...document.querySelectorAll('article')]
                 .filter(article => !article.querySelector('h1, h2, h3, h4, h5, h6')).length,
             widest: widest && right > viewportWidth ? widest.outerHTML.slice(0, 200) : '' };
})()`;

const axeRun = `axe.run(document, { resultTypes: ['violations'] }).then(result => result.violations.map(v => ({
    id: v.id, impact: v.impact, help: v.help,
    nodes: v.nodes.slice(0, 5).map(n => ({ target: n.target.join(' '), html: n.html.slice(0, 300),
                                          summary: (n.failureSummary || '').slice(0, 300) })) })))`;

async function main() {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    await send('Page.enable', {}, sessionId);
    for (const view of job.views) {
        await send('Emulation.setDeviceMetricsOverride', {
            width: view.width, height: view.height, deviceScaleFactor: 1, mobile: view.width < 600 }, sessionId);
        await send('Emulation.setEmulatedMedia', {
            features: [{ name: 'prefers-color-scheme', value: view.scheme }] }, sessionId);
        for (const page of job.pages) {
            const loaded = nextEvent('Page.loadEventFired', sessionId);
            const navigation = await send('Page.navigate', { url: page }, sessionId);
            if (navigation.errorText)
                throw new Error(`${page}: ${navigation.errorText}`);
            await loaded;
            // Lazy pictures and web fonts settle before anything is measured.
            await evaluate('document.fonts.ready.then(() => true)', sessionId);
            const shape = await evaluate(measure, sessionId);
            let violations = [];
            if (view.axe !== false) {
                await evaluate(axeSource, sessionId);
                violations = await evaluate(axeRun, sessionId);
            }
            const prefix = job.screenshots && job.screenshots[page];
            if (prefix) {
                const shot = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
                writeFileSync(`${prefix}-${view.width}-${view.scheme}.png`, Buffer.from(shot.data, 'base64'));
            }
            process.stdout.write(JSON.stringify({ page, width: view.width, scheme: view.scheme, violations, ...shape }) + '\n');
        }
    }
    closing = true;
    await Promise.race([send('Browser.close').catch(() => {}), new Promise(resolve => browser.on('exit', resolve))]);
}

// The browser is gone before this script ends: asked to close, then killed if it lingers.
main().then(() => {
    if (browser.exitCode !== null || browser.signalCode !== null)
        return;
    const lingering = setTimeout(() => browser.kill('SIGKILL'), 5000);
    browser.on('exit', () => clearTimeout(lingering));
}, error => fail(String(error && error.stack || error)));
