// The page in Debian's Chromium, headless: real pictures chosen, settings moved by the keyboard, the
// downloads held byte for byte against ruvelo-cli convert, the sentences against the CLI's own.
//
//   node browser_test.mjs SITE_DIR RUVELO_CLI SOURCE_DIR WORK_DIR [SCREENSHOT.png]
//
// It serves SITE_DIR on 127.0.0.1 itself, starts /usr/bin/chromium with a fresh profile, and ends
// both, also when a check fails. Pictures are made with ImageMagick or taken from the repository.
import {execFileSync, spawnSync} from 'node:child_process';
import {createServer} from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [siteDir, cli, sourceDir, workDir, screenshot] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!workDir) {
  console.error('usage: node browser_test.mjs SITE_DIR RUVELO_CLI SOURCE_DIR WORK_DIR [SCREENSHOT.png]');
  process.exit(2);
}

const pictures = path.join(workDir, 'pictures');
const downloads = path.join(workDir, 'downloads');
const expected = path.join(workDir, 'expected');
fs.rmSync(workDir, {recursive: true, force: true});
for (const dir of [pictures, downloads, expected]) fs.mkdirSync(dir, {recursive: true});

// --- the pictures -----------------------------------------------------------

const sample = (name) => path.join(sourceDir, 'res/samples', name);
const hostile = (name) => path.join(sourceDir, 'tests/data/hostile', name);
const magick = (...args) => execFileSync('convert', args);
const at = (name) => path.join(pictures, name);

// An EXIF segment holding only the orientation, put right after a JPEG's start-of-image marker.
function withOrientation(jpeg, orientation) {
  const exif = Buffer.from([
    0xff, 0xe1, 0x00, 0x22, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00,  // APP1, 34 bytes, "Exif\0\0"
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,              // big-endian TIFF, first IFD at 8
    0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,  // one entry: Orientation, one SHORT
    0x00, orientation, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // its value; no next IFD
  ]);
  return Buffer.concat([jpeg.subarray(0, 2), exif, jpeg.subarray(2)]);
}

// Stored on its side with EXIF orientation 8 (turn it a quarter left to view) and in Adobe RGB: it
// matches only with both applied, and shows as the sample's 640 x 480.
magick(sample('ruvelo-sample.jpg'), '-rotate', '90', '-profile', '/usr/share/color/icc/colord/AdobeRGB1998.icc',
       at('turned-adobe-rgb.jpg'));
fs.writeFileSync(at('turned-adobe-rgb.jpg'), withOrientation(fs.readFileSync(at('turned-adobe-rgb.jpg')), 8));
// A camera's 4000 x 3000 photo: beyond the format, so it is scaled down to fit.
magick(sample('ruvelo-sample.jpg'), '-resize', '4000x3000!', '-quality', '90', at('camera-4000x3000.jpg'));
magick('-size', '320x240', 'gradient:#ff4000-#0040ff', '-alpha', 'set', '-channel', 'A', '-fx', 'i/w', '+channel',
       at('translucent.png'));
fs.copyFileSync(sample('ruvelo-sample.gif'), at('sample.gif'));
magick(sample('ruvelo-sample.gif'), '-compress', 'RLE', `bmp3:${at('rle8.bmp')}`);
fs.copyFileSync(hostile('jpeg-cut-in-pixel-data.jpg'), at('cut-short.jpg'));
fs.copyFileSync(hostile('text-jpg.jpg'), at('text.jpg'));
fs.copyFileSync(hostile('png-ihdr-100000x100000.png'), at('huge.png'));
fs.copyFileSync(hostile('xqi-claims-65520x2800-without-slices.xqi'), at('no-slices.xqi'));

const good = ['turned-adobe-rgb.jpg', 'camera-4000x3000.jpg', 'translucent.png', 'sample.gif', 'rle8.bmp', 'again.xqi'];
const bad = ['cut-short.jpg', 'text.jpg', 'huge.png', 'no-slices.xqi'];

const palette = at('night.pal');
fs.writeFileSync(palette, Buffer.from(Array.from({length: 64}, (_, i) => (i * 37 + 11) & 0xff)));
const shortPalette = at('short.pal');
fs.writeFileSync(shortPalette, Buffer.alloc(40, 7));

// --- what ruvelo-cli says and writes -----------------------------------------

const quantiser = 10;
const brightness = 3;

function runCli(args) {
  return spawnSync(cli, args, {encoding: 'latin1', cwd: pictures});
}

// The sentence after "ruvelo-cli: NAME: " on the CLI's standard error.
function cliSentence(stderr, name) {
  const line = stderr.split('\n').find((candidate) => candidate.startsWith(`ruvelo-cli: ${name}: `));
  assert.ok(line, `ruvelo-cli said nothing about ${name}: ${stderr}`);
  return line.slice(`ruvelo-cli: ${name}: `.length);
}

// An XQI file is a picture too: decoded and encoded again with the settings.
{
  const made = runCli(['convert', '-q', '4', '-o', 'again.xqi', 'sample.gif']);
  assert.equal(made.status, 0, made.stderr);
}

const expectedStream = (name) => fs.readFileSync(path.join(expected, name.replace(/\.[^.]*$/, '.xqi')));
const converted = runCli(['convert', '--fit', '-q', String(quantiser), '-b', String(brightness), '-p', 'night.pal',
                          '-d', expected, ...good, ...bad]);
assert.equal(converted.status, 1, converted.stderr);
assert.match(converted.stdout, /scaled down from 4000 x 3000 to 3733 x 2800/);
// Without its colour profile the turned JPEG gives other bytes: the profile is not a no-op here.
const kept = runCli(['convert', '--keep-colours', '-q', String(quantiser), '-b', String(brightness), '-p', 'night.pal',
                     '-o', path.join(workDir, 'kept.xqi'), 'turned-adobe-rgb.jpg']);
assert.equal(kept.status, 0, kept.stderr);
assert.notDeepEqual(fs.readFileSync(path.join(workDir, 'kept.xqi')), expectedStream('turned-adobe-rgb.jpg'));
const shortRefused = runCli(['convert', '-p', 'short.pal', 'sample.gif']);
assert.equal(shortRefused.status, 2);

// --- a static server and the browser -----------------------------------------

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
const requested = [];
const server = createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  requested.push(name);
  const file = path.join(siteDir, name === '/' ? 'index.html' : path.normalize(name));
  if (!file.startsWith(path.resolve(siteDir)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = fs.mkdtempSync(path.join(workDir, 'chromium-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
  ],
});

const checks = [];
function check(name, body) {
  checks.push({name, body});
}

let page;
const outside = [];  // requests that left 127.0.0.1

async function idle() {
  await page.evaluate(() => window.ruveloIdle());
}

async function resultOf(name) {
  return page.evaluate((wanted) => {
    for (const row of document.querySelectorAll('#list li')) {
      if (row.querySelector('.name').textContent === wanted) return row.querySelector('.result').textContent;
    }
    return null;
  }, name);
}

// Every file of a stored .zip archive, by name.
function unzip(bytes) {
  const files = new Map();
  for (let offset = 0; bytes.readUInt32LE(offset) === 0x04034b50;) {
    const size = bytes.readUInt32LE(offset + 18);
    const nameLength = bytes.readUInt16LE(offset + 26);
    const extra = bytes.readUInt16LE(offset + 28);
    const name = bytes.subarray(offset + 30, offset + 30 + nameLength).toString('utf8');
    const start = offset + 30 + nameLength + extra;
    files.set(name, bytes.subarray(start, start + size));
    offset = start + size;
  }
  return files;
}

async function waitForDownload(name) {
  const file = path.join(downloads, name);
  for (let tries = 0; tries < 600; tries++) {
    if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`)) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download ${name}`);
}

check('the page converts with the keyboard\'s settings to the CLI\'s bytes', async () => {
  await (await page.$('#choose')).uploadFile(...[...good, ...bad].map(at));
  // Quality 6 -> 10 and brightness 5 -> 3, by the keys a keyboard user presses.
  await page.focus('#quality');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.focus('#brightness');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.$eval('#quality-value', (o) => o.value), String(quantiser));
  assert.equal(await page.$eval('#brightness-value', (o) => o.value), String(brightness));

  // A short palette is refused with the CLI's sentence; a whole one is taken.
  await (await page.$('#palette')).uploadFile(shortPalette);
  await page.waitForFunction(() => document.getElementById('palette-status').textContent !== '');
  assert.equal(await page.$eval('#palette-status', (p) => p.textContent),
               `short.pal: ${cliSentence(shortRefused.stderr, 'short.pal')}; the pictures are converted without a palette`);
  await (await page.$('#palette')).uploadFile(palette);
  await page.waitForFunction(() => document.getElementById('palette-status').textContent.startsWith('night.pal: 16'));
  await idle();

  await page.click('#download-all');
  const archive = unzip(await waitForDownload('ruvelo-xqi.zip'));
  assert.deepEqual([...archive.keys()], good.map((name) => name.replace(/\.[^.]*$/, '.xqi')));
  for (const name of good) {
    assert.ok(archive.get(name.replace(/\.[^.]*$/, '.xqi')).equals(expectedStream(name)), `${name} differs from ruvelo-cli's`);
  }
});

check('one picture downloads alone, under its name with .xqi', async () => {
  const row = await page.evaluateHandle(() => [...document.querySelectorAll('#list li')]
    .find((li) => li.querySelector('.name').textContent === 'rle8.bmp'));
  await (await row.$('.download')).click();
  assert.ok((await waitForDownload('rle8.xqi')).equals(expectedStream('rle8.bmp')));
});

// The CLI's PSNR of a picture with the page's settings, as --stats prints it.
function cliPsnr(name) {
  const run = runCli(['convert', '--fit', '--stats', '-q', String(quantiser), '-b', String(brightness), '-p', 'night.pal',
                      '-o', path.join(workDir, 'stats.xqi'), name]);
  assert.equal(run.status, 0, run.stderr);
  const [, y, cb, cr, all] = run.stdout.match(/PSNR Y (\S+) Cb (\S+) Cr (\S+) all (\S+) dB/);
  return {y, cb, cr, all};
}

// A canvas's pixels, red, green and blue.
async function canvasRgb(id) {
  const {width, height, rgba} = await page.evaluate((canvasId) => {
    const canvas = document.getElementById(canvasId);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return {width: canvas.width, height: canvas.height, rgba: Array.from(data)};
  }, id);
  return {width, height, rgb: Buffer.from(rgba.filter((_, i) => i % 4 !== 3))};
}

// An XQI file as ruvelo-cli decode decodes it, red, green and blue (read back by ImageMagick),
// or made `size` pixels by ImageMagick's box filter.
function cliDecodedRgb(xqi, size) {
  const png = path.join(workDir, 'decoded.png');
  const run = runCli(['decode', '-o', png, xqi]);
  assert.equal(run.status, 0, run.stderr);
  return execFileSync('convert', [png, ...(size ? ['-filter', 'box', '-resize', `${size}!`] : []), 'rgb:-'],
                      {maxBuffer: 1 << 28});
}

check('the PSNR shown and the decoded preview are what ruvelo-cli works out and decodes', async () => {
  // The picture in view was converted at the first settings, then again at these: its PSNR is
  // not the first brightness's.
  const psnr = cliPsnr('turned-adobe-rgb.jpg');
  assert.match(await page.$eval('#facts', (p) => p.textContent),
               new RegExp(`PSNR ${psnr.all} dB \\(Y ${psnr.y} Cb ${psnr.cb} Cr ${psnr.cr}\\)`));
  for (const name of good.filter((name) => name !== 'again.xqi')) {
    assert.match(await resultOf(name), new RegExp(`PSNR ${cliPsnr(name).all} dB`), name);
  }
  // 640 x 480 fits the viewer: its preview is the decoded picture itself.
  const decoded = await canvasRgb('decoded');
  assert.deepEqual([decoded.width, decoded.height], [640, 480]);
  assert.ok(decoded.rgb.equals(cliDecodedRgb(path.join(expected, 'turned-adobe-rgb.xqi'))),
            'the decoded preview differs from ruvelo-cli decode');
});

check('bad files say the CLI\'s sentence beside their name, and the others go on', async () => {
  for (const name of bad) {
    assert.equal(await resultOf(name), `${name}: ${cliSentence(converted.stderr, name)}`);
  }
  for (const name of good) assert.match(await resultOf(name), /\d bytes, PSNR \d+\.\d\d dB/);
  assert.match(await resultOf('turned-adobe-rgb.jpg'), /^640 x 480, /);
});

check('a camera photo says it was scaled down, and shows both pictures at the same size', async () => {
  assert.match(await resultOf('camera-4000x3000.jpg'), /scaled down from 4000 x 3000 to 3733 x 2800/);
  await page.evaluate(() => [...document.querySelectorAll('#list .name')]
    .find((b) => b.textContent === 'camera-4000x3000.jpg').click());
  await idle();
  assert.match(await page.$eval('#facts', (p) => p.textContent), /camera-4000x3000\.jpg: scaled down from 4000 x 3000 to 3733 x 2800/);
  const sizes = await page.evaluate(() => ['original', 'decoded'].map((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return [Math.round(box.width), Math.round(box.height)];
  }));
  assert.deepEqual(sizes[0], sizes[1]);
  assert.match(await page.$eval('#original-facts', (s) => s.textContent), /^3733 x 2800, 24 bits per pixel$/);
});

check('a big photo\'s previews are as wide as the page shows them, the decoded picture made smaller', async () => {
  // Still the camera photo in view, 3744 x 2800 as coded.
  const decoded = await canvasRgb('decoded');
  const widest = await page.evaluate(() => previewWidth());
  assert.ok(decoded.width < 3733 && decoded.width <= widest, `${decoded.width} pixels wide, the page shows ${widest}`);
  assert.equal(decoded.height, Math.round(2800 * decoded.width / 3733));
  const original = await canvasRgb('original');
  assert.deepEqual([original.width, original.height], [decoded.width, decoded.height]);
  // Each pixel the mean of those it covers, as a box filter makes it: a level or so apart at most.
  const boxed = cliDecodedRgb(path.join(expected, 'camera-4000x3000.xqi'), `${decoded.width}x${decoded.height}`);
  let difference = 0;
  for (let i = 0; i < boxed.length; i++) difference += Math.abs(boxed[i] - decoded.rgb[i]);
  assert.ok(difference / boxed.length < 1.5, `${(difference / boxed.length).toFixed(2)} levels from the box filter's`);
});

check('a converter that stops says so beside the picture it stopped on, and the others go on offline', async () => {
  await page.evaluate(() => [...document.querySelectorAll('#list .name')]
    .find((b) => b.textContent === 'sample.gif').click());
  await idle();
  // As a fault in the module shows itself: the next encode throws.
  const [worker] = page.workers();
  await worker.evaluate(async () => {
    const module = await loadModule();
    module._ruvelo_encode = () => { throw new WebAssembly.RuntimeError('unreachable'); };
  });
  await page.focus('#quality');
  await page.keyboard.press('ArrowRight');
  await idle();
  assert.equal(await resultOf('sample.gif'), 'sample.gif: The converter stopped on this picture (unreachable)');
  // The others, converted again at the new quality by a fresh instance of the module, made
  // without the network (the page is offline).
  for (const name of good.filter((name) => name !== 'sample.gif')) {
    assert.match(await resultOf(name), /\d bytes, PSNR \d+\.\d\d dB/, name);
  }
  await page.keyboard.press('ArrowLeft');
  await idle();
});

check('every control has a label and the page fits a phone and 200 % zoom', async () => {
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, button, select')]
    .filter((control) => !(control.labels?.length || control.getAttribute('aria-label') || control.textContent.trim()))
    .map((control) => control.id || control.outerHTML));
  assert.deepEqual(unlabelled, []);
  for (const viewport of [{width: 360, height: 740, deviceScaleFactor: 1}, {width: 640, height: 450, deviceScaleFactor: 2}]) {
    await page.setViewport(viewport);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${viewport.width} px wide: ${overflow} px too wide`);
  }
  await page.setViewport({width: 1280, height: 860, deviceScaleFactor: 1});
});

check('nothing is fetched from anywhere but the page\'s own server, and nothing after it loaded', async () => {
  assert.deepEqual(outside, []);
  assert.ok(requested.includes('/ruvelo.wasm'));
  assert.deepEqual(requested.slice(requested.indexOf('/ruvelo.wasm') + 1), []);
});

let failed = 0;
try {
  page = await browser.newPage();
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) {
      outside.push(request.url());
    }
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.setViewport({width: 1280, height: 860});
  const moduleLoaded = page.waitForResponse((response) => response.url() === `${origin}/ruvelo.wasm`);
  await page.goto(`${origin}/`, {waitUntil: 'load'});
  await moduleLoaded;
  // Once loaded the page needs no network: everything after this runs offline.
  await page.setOfflineMode(true);
  for (const {name, body} of checks) {
    try {
      await body();
      console.log(`ok: ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAILED: ${name}\n${error.stack}`);
    }
  }
  if (screenshot && failed === 0) {
    // The turned photo at the default brightness, the page scrolled to its top.
    await page.focus('#brightness');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.evaluate(() => [...document.querySelectorAll('#list .name')]
      .find((b) => b.textContent === 'turned-adobe-rgb.jpg').click());
    await idle();
    await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
    await page.screenshot({path: screenshot});
  }
} finally {
  await browser.close();
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
  fs.rmSync(profile, {recursive: true, force: true});
}
process.exit(failed === 0 ? 0 : 1);
