'use strict';
// Drives Debian's chromium headless through playwright-core for the
// verification page test.
//
//   node drive_page.cjs <scenario>
//
// Prints one JSON line {"ready": true} once the browser runs (or
// {"launch_error": "..."} when chromium cannot start), reads the page address
// from stdin, runs the scenario and prints one JSON line with what it saw.
// KWILLO_PLAYWRIGHT_DIR names the folder that holds node_modules/playwright-core.

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const readline = require('readline');

const { chromium } = require(path.join(process.env.KWILLO_PLAYWRIGHT_DIR, 'node_modules', 'playwright-core'));

const FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // Offline the Turnstile script cannot load; keep it so when online too
  // (without request interception, which would change how fetch behaves).
  '--host-resolver-rules=MAP challenges.cloudflare.com ~NOTFOUND',
];
const SUCCESS_TEXT = '验证成功，可关闭此页面';

function emit(value) {
  process.stdout.write(JSON.stringify(value) + '\n');
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (_) {
      // not here
    }
  }
  return null;
}

function readLine() {
  return new Promise((resolve) => {
    const rl = readline.createInterface({ input: process.stdin });
    rl.once('line', (line) => {
      rl.close();
      resolve(line.trim());
    });
  });
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every element of the document in order, with its attributes.
function describePage() {
  const doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : null;
  const elements = [...document.querySelectorAll('*')].map((e) => ({
    tag: e.tagName.toLowerCase(),
    parent: e.parentElement ? e.parentElement.tagName.toLowerCase() : null,
    attributes: Object.fromEntries([...e.attributes].map((a) => [a.name, a.value])),
    text: e.tagName === 'SCRIPT' ? null : e.textContent,
  }));
  return { doctype, elements, charset: document.characterSet, onToken: typeof window.onToken };
}

// Settles with "finished" (and the status) or "failed" for the next POST.
function nextPost(page) {
  return new Promise((resolve) => {
    page.on('requestfinished', async (request) => {
      if (request.method() !== 'POST') return;
      const response = await request.response();
      resolve({ outcome: 'finished', status: response ? response.status() : null });
    });
    page.on('requestfailed', (request) => {
      if (request.method() === 'POST') resolve({ outcome: 'failed', error: request.failure() && request.failure().errorText });
    });
    setTimeout(() => resolve({ outcome: 'none' }), 15000);
  });
}

// A page of another site on the same machine that posts to the server.
function startForeignSite(target) {
  const html =
    '<!DOCTYPE html><html><body><script>' +
    `fetch(${JSON.stringify(target)}, { method: "POST", body: "from another site", mode: "no-cors" })` +
    '.then(function () { document.title = "sent"; }, function () { document.title = "failed"; });' +
    '</script></body></html>';
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function verify(context, url, seen) {
  const page = context.pages()[0] || (await context.newPage());
  const first = await page.goto(url);
  seen.status = first.status();
  seen.content_type = first.headers()['content-type'];
  seen.page = await page.evaluate(describePage);

  const again = await page.reload();
  seen.reload_status = again.status();
  seen.reload_heading = await page.textContent('h3');

  // The site icon, asked for from the page (headless chromium asks for none).
  seen.icon = await page.evaluate(async () => {
    const response = await fetch('/favicon.ico');
    return { status: response.status, body: await response.text() };
  });

  const foreign = await startForeignSite(url);
  try {
    const foreignPage = await context.newPage();
    const refused = foreignPage.waitForResponse((r) => r.url() === url && r.request().method() === 'POST');
    await foreignPage.goto(`http://127.0.0.1:${foreign.address().port}/`);
    const response = await refused;
    seen.foreign_status = response.status();
    seen.foreign_origin = (await response.request().allHeaders()).origin || null;
    await foreignPage.close();
  } finally {
    foreign.close();
  }

  const posted = nextPost(page);
  await page.evaluate((token) => window.onToken(token), process.env.KWILLO_TOKEN);
  const post = await posted;
  seen.post = post;
  await page.waitForFunction((text) => document.body.innerText.includes(text), SUCCESS_TEXT, { timeout: 10000 });
  seen.success = await page.evaluate(() => ({
    children: document.body.children.length,
    tag: document.body.firstElementChild.tagName.toLowerCase(),
    style: document.body.firstElementChild.getAttribute('style'),
    text: document.body.innerText,
  }));

  // The widget may post again after a reload; by now the wait has its token.
  const second = nextPost(page);
  await page.evaluate(() => window.onToken('second token'));
  seen.second_post = await second;
}

async function timeout(context, url, seen) {
  const page = context.pages()[0] || (await context.newPage());
  const first = await page.goto(url);
  seen.status = first.status();

  // Reloads in a second tab until the server has gone (bounded).
  const probe = await context.newPage();
  const deadline = Date.now() + 30000;
  seen.gone = null;
  while (Date.now() < deadline) {
    try {
      await probe.goto(url, { timeout: 5000 });
    } catch (error) {
      seen.gone = error.message.split('\n')[0];
      break;
    }
    await delay(100);
  }

  const late = nextPost(page);
  await page.evaluate(() => window.onToken('late token'));
  seen.late_post = await late;
  seen.late_text = await page.evaluate(() => document.body.innerText);
}

async function main() {
  const scenario = process.argv[2];
  const executablePath = findOnPath('chromium');
  if (!executablePath) {
    emit({ launch_error: 'chromium is not on PATH' });
    return;
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kwillo-chromium-'));
  let context;
  try {
    try {
      context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args: FLAGS });
    } catch (error) {
      emit({ launch_error: `${executablePath}: ${error.message.split('\n')[0]}` });
      return;
    }
    const seen = { turnstile_script: null };
    context.on('request', (request) => {
      if (new URL(request.url()).hostname === 'challenges.cloudflare.com') seen.turnstile_script = request.url();
    });
    emit({ ready: true });
    const url = await readLine();
    try {
      if (scenario === 'verify') await verify(context, url, seen);
      else if (scenario === 'timeout') await timeout(context, url, seen);
      else throw new Error(`unknown scenario ${scenario}`);
    } catch (error) {
      seen.error = error.message.split('\n')[0];
    }
    emit(seen);
  } finally {
    if (context) await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Never outlive a test that forgot us.
setTimeout(() => {
  emit({ error: 'the driver gave up after 120 s' });
  process.exit(2);
}, 120000).unref();

main().then(
  () => process.exit(0),
  (error) => {
    emit({ error: String(error && error.message) });
    process.exit(1);
  },
);
