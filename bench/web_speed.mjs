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

// Native: the whole command, held to one processor (its --threads 1 still reads on the calling
// thread while a worker codes), as the page's module runs on one.
const processor = String(os.cpus().length > 1 ? 1 : 0);
const output = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'web-speed-')), 'out.xqi');
const native = [];
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  const run = spawnSync('taskset', ['-c', processor, cli, 'convert', '--quiet', '--threads', '1', '--fit', '-o', output,
                                    picture]);
  native.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (run.status !== 0) throw new Error(`ruvelo-cli failed: ${run.stderr}`);
}
const nativeBytes = fs.readFileSync(output);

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
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
         ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  const result = await page.evaluate(async (count) => {
    const bytes = await (await fetch('/picture')).arrayBuffer();
    const worker = new Worker('convert_worker.js');
    let id = 0;
    const ask = (message) => new Promise((resolve) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.postMessage({...message, id: ++id});
    });
    const settings = {quantiser: 6, brightness: 5, palette: null};
    const convert = (key, extra) => ask({type: 'convert', picture: {key, name: 'picture.jpg', bytes: bytes.slice(0)},
                                         settings, ...extra});
    await convert(0, {previews: false, statistics: false});  // the module loaded and compiled
    const times = [];
    let stream = null;
    for (let i = 1; i <= count; i++) {
      const start = performance.now();
      const reply = await convert(i, {previews: false, statistics: false});
      times.push(performance.now() - start);
      if (!reply.ok) throw new Error(reply.error);
      stream = reply.stream;
    }
    // A slider move on the picture in view: encoded again, decoded for the preview and the PSNR.
    await convert(-1, {previews: true});

    const previews = [];
    for (let i = 0; i < count; i++) {
      settings.quantiser = 8 + 2 * i;
      const start = performance.now();
      await convert(-1, {previews: true});
      previews.push(performance.now() - start);
    }
    return {times, previews, stream: Array.from(stream)};
  }, runs);
  const same = Buffer.from(result.stream).equals(nativeBytes);
  const browserMs = median(result.times);
  const nativeMs = median(native);
  console.log(`picture: ${picture}`);
  console.log(`taskset -c ${processor} ruvelo-cli convert --threads 1: median ${nativeMs.toFixed(0)} ms of ${runs} (${native.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`page's worker, open + encode:   median ${browserMs.toFixed(0)} ms of ${runs} (${result.times.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`ratio: ${(browserMs / nativeMs).toFixed(2)} x native; same bytes: ${same ? 'yes' : 'NO'}`);
  console.log(`slider move (encode, decode, PSNR, previews): median ${median(result.previews).toFixed(0)} ms (${result.previews.map((t) => t.toFixed(0)).join(' ')})`);
  if (!same) process.exitCode = 1;
} finally {
  await browser.close();
  server.closeAllConnections();
  server.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
