// A photo converted by the page's worker in headless Chromium against ruvelo-cli convert on one
// thread, in the same run; and how long the preview of a slider move takes on it. Run by
// bench/web-speed.sh, which builds what it needs.
//
//   node web_speed.mjs SITE_DIR RUVELO_CLI PICTURE [RUNS]
import {spawnSync} from 'node:child_process';
import {createServer} from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [siteDir, cli, picture] = process.argv.slice(2, 5).map((arg) => path.resolve(arg));
const runs = Number(process.argv[5] || 5);
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

// Native: the whole command on this process's processors (web-speed.sh holds
// it and Chromium to the same one), as the page's module runs on one thread.
const output = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'web-speed-')), 'out.xqi');
function runNative() {
  const start = process.hrtime.bigint();
  const run = spawnSync(cli, ['convert', '--quiet', '--threads', '1', '--fit', '-o', output, picture]);
  if (run.status !== 0) throw new Error(`ruvelo-cli failed: ${run.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
const server = createServer((request, response) => {
  const name = new URL(request.url, 'http://127.0.0.1').pathname;
  const file = name === '/picture' ? picture : path.join(siteDir, path.normalize(name));
  if (!fs.existsSync(file) || !fs.statSync(file).isFile()) return response.writeHead(404).end();
  response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-speed-chromium-'));
// A desktop window: the previews are made as wide as the page shows them.
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  defaultViewport: {width: 1920, height: 1080},
  args: ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
         ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  // As wide as the page makes them in this window (see the page's previewWidth).
  await (await page.$('#choose')).uploadFile(picture);
  await page.evaluate(() => window.ruveloIdle());
  const previewWidth = await page.evaluate(() => previewWidth());
  await page.evaluate(async (width) => {
    window.benchPreviewWidth = width;
    const bytes = await (await fetch('/picture')).arrayBuffer();
    const worker = new Worker('convert_worker.js');
    let id = 0;
    const ask = (message) => new Promise((resolve) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.postMessage({...message, id: ++id});
    });
    const settings = {quantiser: 6, brightness: 5, palette: null};
    let key = 0;
    // Open + encode as the page converts a picture not in view: a new session each time.
    window.convertOnce = async (extra) => {
      const start = performance.now();
      const reply = await ask({type: 'convert', picture: {key: ++key, name: 'picture.jpg', bytes: bytes.slice(0)},
                               settings, previews: false, statistics: false, ...extra});
      if (!reply.ok) throw new Error(reply.error);
      return {ms: performance.now() - start, stream: Array.from(reply.stream)};
    };
    // A slider move on the picture in view: encoded again, with its previews and PSNR.
    window.sliderMove = async (quantiser) => {
      settings.quantiser = quantiser;
      const start = performance.now();
      const reply = await ask({type: 'convert', picture: {key: -1, name: 'picture.jpg', bytes: bytes.slice(0)},
                               settings, previews: true, previewWidth: window.benchPreviewWidth});
      if (!reply.ok) throw new Error(reply.error);
      return performance.now() - start;
    };
    await window.convertOnce();  // the module loaded and compiled, its memory grown
    await window.sliderMove(6);  // the picture in view opened
  }, previewWidth);
  // Interleaved: each native run beside a page run, so both see the same load.
  const native = [];
  const times = [];
  let stream = null;
  for (let i = 0; i < runs; i++) {
    native.push(runNative());
    const once = await page.evaluate(() => window.convertOnce());
    times.push(once.ms);
    stream = once.stream;
  }
  const previews = [];
  for (let i = 0; i < runs; i++) previews.push(await page.evaluate((q) => window.sliderMove(q), 8 + 2 * (i % 20)));
  // The same on the page: a key moves the Quality slider of the picture in
  // view, timed from the slider's input event until the new result is shown
  // and a frame drawn (the page's pause after the last move included).
  const onPage = [];
  for (let i = 0; i < runs; i++) {
    const shown = page.evaluate(() => new Promise((resolve) => {
      let start = null;
      document.getElementById('quality').addEventListener('input', () => { start = performance.now(); }, {once: true});
      const observer = new MutationObserver(() => {
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
      });
      observer.observe(document.getElementById('facts'), {childList: true, characterData: true, subtree: true});
    }));
    await page.focus('#quality');
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    onPage.push(await shown);
  }
  const nativeBytes = fs.readFileSync(output);
  const result = {times, previews, stream};
  const same = Buffer.from(result.stream).equals(nativeBytes);
  const browserMs = median(result.times);
  const nativeMs = median(native);
  console.log(`picture: ${picture}`);
  console.log(`ruvelo-cli convert --threads 1:  median ${nativeMs.toFixed(0)} ms of ${runs} (${native.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`page's worker, open + encode:   median ${browserMs.toFixed(0)} ms of ${runs} (${result.times.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`ratio: ${(browserMs / nativeMs).toFixed(2)} x native; same bytes: ${same ? 'yes' : 'NO'}`);
  console.log(`previews ${previewWidth} pixels wide at most (a 1920 x 1080 window)`);
  console.log(`slider move in the worker (encode, decode, PSNR, previews): median ${median(result.previews).toFixed(0)} ms (${result.previews.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`slider move on the page (key to the new preview drawn): median ${median(onPage).toFixed(0)} ms (${onPage.map((t) => t.toFixed(0)).join(' ')})`);
  if (!same) process.exitCode = 1;
} finally {
  await browser.close();
  server.closeAllConnections();
  server.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
