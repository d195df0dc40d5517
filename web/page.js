// The page: pictures chosen or dropped, converted one at a time in the worker
// with the current settings, the one in view first and with its previews.
// Every sentence about a file comes from the converter itself, as ruvelo-cli
// prints it after the file's name.
'use strict';

const $ = (id) => document.getElementById(id);

const ui = {
  choose: $('choose'), quality: $('quality'), qualityValue: $('quality-value'),
  brightness: $('brightness'), brightnessValue: $('brightness-value'),
  palette: $('palette'), paletteClear: $('palette-clear'), paletteStatus: $('palette-status'),
  paletteField: $('palette-field'), list: $('list'), empty: $('empty'), downloadAll: $('download-all'),
  viewer: $('viewer'), viewerTitle: $('viewer-title'), busy: $('busy'), facts: $('facts'),
  compare: $('compare'), original: $('original'), decoded: $('decoded'),
  originalFacts: $('original-facts'), decodedFacts: $('decoded-facts'),
  splitOriginal: $('split-original'), splitDecoded: $('split-decoded'), split: $('split'),
  dropHint: $('drop-hint'),
};

// --- the worker ---------------------------------------------------------

// It answers every request, also for a picture its module stopped on
// (after which it makes itself a fresh one).
const worker = new Worker('convert_worker.js');
let nextRequest = 1;
const pending = new Map();
worker.onmessage = (event) => {
  const reply = event.data;
  const resolve = pending.get(reply.id);
  pending.delete(reply.id);
  resolve(reply);
};

function request(message) {
  return new Promise((resolve) => {
    const id = nextRequest++;
    pending.set(id, resolve);
    worker.postMessage({...message, id});
  });
}

// --- settings -----------------------------------------------------------

const settings = {quantiser: 6, brightness: 5, palette: null};  // palette: {name, bytes}
let settingsVersion = 0;

function settingsKey() {
  return `${settings.quantiser}/${settings.brightness}/${settingsVersion}`;
}

let debounce = null;
function settingsChanged() {
  settingsVersion++;
  clearTimeout(debounce);
  debounce = setTimeout(schedule, 100);  // a moment after the last move of a slider
}

function onSlider(input, output, name) {
  input.addEventListener('input', () => {
    output.value = input.value;
    settings[name] = Number(input.value);
    settingsChanged();
  });
}
onSlider(ui.quality, ui.qualityValue, 'quantiser');
onSlider(ui.brightness, ui.brightnessValue, 'brightness');

async function readBytes(file) {
  try {
    return await file.arrayBuffer();
  } catch (error) {
    return null;  // the file went away or may not be read: the converter says so
  }
}

async function setPalette(file) {
  const bytes = await readBytes(file);
  const reply = await request({type: 'palette', palette: {name: file.name, bytes}});
  if (reply.ok) {
    settings.palette = {name: file.name, bytes};
    ui.paletteStatus.textContent = `${file.name}: 16 palette words`;
    ui.paletteStatus.classList.remove('error');
  } else {
    settings.palette = null;
    ui.paletteStatus.textContent = `${file.name}: ${reply.error}; the pictures are converted without a palette`;
    ui.paletteStatus.classList.add('error');
  }
  ui.paletteClear.hidden = false;
  settingsChanged();
}

function clearPalette() {
  settings.palette = null;
  ui.palette.value = '';
  ui.paletteStatus.textContent = '';
  ui.paletteStatus.classList.remove('error');
  ui.paletteClear.hidden = true;
  settingsChanged();
}

ui.palette.addEventListener('change', () => {
  if (ui.palette.files.length > 0) setPalette(ui.palette.files[0]);
});
ui.paletteClear.addEventListener('click', clearPalette);

// --- pictures -----------------------------------------------------------

const items = [];
let current = null;
let nextKey = 1;

function formatBytes(bytes) {
  return `${bytes.toLocaleString('en')} bytes`;
}

function psnrText(psnr) {
  if (!psnr) return 'PSNR not measured';
  return psnr.all === null ? 'PSNR identical' : `PSNR ${psnr.all.toFixed(2)} dB`;
}

function planePsnrs(psnr) {
  return ['y', 'cb', 'cr'].map((plane) => `${plane === 'y' ? 'Y' : plane === 'cb' ? 'Cb' : 'Cr'} ` +
    (psnr[plane] === null ? 'identical' : psnr[plane].toFixed(2))).join(' ');
}

function sizeNote(facts) {
  if (facts.width === facts.fileWidth && facts.height === facts.fileHeight) return '';
  return `scaled down from ${facts.fileWidth} x ${facts.fileHeight} to ${facts.width} x ${facts.height}`;
}

function describe(item) {
  if (item.error) return {text: `${item.name}: ${item.error}`, error: true};
  if (!item.result) return {text: 'waiting…', error: false};
  const facts = item.result.facts;
  const parts = [`${facts.width} x ${facts.height}`, formatBytes(facts.bytes), psnrText(facts.psnr)];
  const note = sizeNote(facts);
  if (note) parts.push(note);
  const stale = item.result.key !== settingsKey() ? ' (updating…)' : '';
  return {text: parts.join(', ') + stale, error: false, warnings: facts.warnings};
}

function renderItem(item) {
  const {text, error, warnings} = describe(item);
  item.resultLine.textContent = text;
  item.resultLine.classList.toggle('error', error);
  for (const warning of warnings || []) item.resultLine.append(document.createElement('br'), `${item.name}: ${warning}`);
  item.download.disabled = !item.result || item.result.key !== settingsKey();
  item.row.classList.toggle('current', item === current);
  item.nameButton.setAttribute('aria-current', item === current ? 'true' : 'false');
}

function renderList() {
  ui.empty.hidden = items.length > 0;
  items.forEach(renderItem);
  ui.downloadAll.disabled = !items.some((item) => item.result);
}

function addPictures(files) {
  const added = [];
  for (const file of files) {
    const item = {key: nextKey++, file, name: file.name, outputName: null, result: null, error: null};
    const row = document.createElement('li');
    const nameButton = document.createElement('button');
    nameButton.type = 'button';
    nameButton.className = 'name';
    nameButton.textContent = file.name;
    nameButton.addEventListener('click', () => show(item));
    const download = document.createElement('button');
    download.type = 'button';
    download.className = 'download';
    download.textContent = 'Download';
    download.setAttribute('aria-label', `Download the XQI file of ${file.name}`);
    download.addEventListener('click', () => downloadOne(item));
    const resultLine = document.createElement('span');
    resultLine.className = 'result';
    resultLine.setAttribute('role', 'status');
    row.append(nameButton, download, resultLine);
    ui.list.append(row);
    Object.assign(item, {row, nameButton, download, resultLine});
    items.push(item);
    added.push(item);
  }
  if (!current && added.length > 0) show(added[0]);
  renderList();
  schedule();
}

ui.choose.addEventListener('change', () => {
  addPictures([...ui.choose.files]);
  ui.choose.value = '';
});

function show(item) {
  current = item;
  ui.viewer.hidden = false;
  ui.viewerTitle.textContent = item.name;
  renderList();
  schedule();
}

// --- converting ---------------------------------------------------------

let running = false;
let previewsOf = null;  // the item whose previews are on the canvases, and for which settings

// The picture in view first (with previews), then the others in order.
function nextJob() {
  const key = settingsKey();
  if (current && !current.error && (previewsOf?.item !== current || previewsOf.key !== key)) {
    return {item: current, previews: true};
  }
  const item = items.find((candidate) => !candidate.error && (!candidate.result || candidate.result.key !== key));
  return item ? {item, previews: false} : null;
}

async function schedule() {
  if (running) return;
  running = true;
  try {
    for (let job = nextJob(); job; job = nextJob()) await run(job);
  } finally {
    running = false;
    ui.busy.textContent = '';
    renderList();
    for (const waiter of idleWaiters.splice(0)) waiter();
  }
}

const idleWaiters = [];
function whenIdle() {
  return running ? new Promise((resolve) => idleWaiters.push(resolve)) : Promise.resolve();
}

async function run({item, previews}) {
  const key = settingsKey();
  ui.busy.textContent = `Converting ${item.name}…`;
  if (!item.bytes) {
    item.bytes = await readBytes(item.file);
    if (!item.outputName) item.outputName = (await request({type: 'name', name: item.name})).name;
  }
  const bytes = item.bytes ? item.bytes.slice(0) : new ArrayBuffer(0);
  const palette = settings.palette ? {name: settings.palette.name, bytes: settings.palette.bytes.slice(0)} : null;
  const reply = await request({
    type: 'convert', previews, previewWidth: previews ? previewWidth() : 0,
    picture: {key: item.key, name: item.name, bytes},
    settings: {quantiser: settings.quantiser, brightness: settings.brightness, palette},
  });
  if (!reply.ok) {
    item.error = reply.error;
    item.result = null;
    if (item === current) showFailure(item);
  } else {
    item.result = {key, stream: reply.stream, facts: reply.facts};
    if (previews) {
      previewsOf = {item, key};
      if (item === current) showPreviews(item, reply);
    }
  }
  renderItem(item);
  ui.downloadAll.disabled = !items.some((candidate) => candidate.result);
}

// --- the viewer ---------------------------------------------------------

// The widest the previews are shown in this window, in the screen's own
// pixels: the viewer's width, which the split view fills; in steps of 256,
// so that a small change of the window keeps the previews made. The files
// are always converted whole.
function previewWidth() {
  const shown = Math.ceil(ui.viewer.clientWidth * window.devicePixelRatio);
  return 256 * Math.max(1, Math.ceil(shown / 256));
}

function paint(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture.rgba.buffer), picture.width, picture.height), 0, 0);
}

function showPreviews(item, reply) {
  const facts = reply.facts;
  // Both at the picture's own aspect: the decoded one is stretched to multiples of 16, shown back at the same scale.
  const pairs = [[ui.decoded, reply.decoded], [ui.splitDecoded, reply.decoded]];
  if (reply.original) pairs.push([ui.original, reply.original], [ui.splitOriginal, reply.original]);
  for (const [canvas, picture] of pairs) {
    paint(canvas, picture);
    canvas.style.aspectRatio = `${facts.width} / ${facts.height}`;
  }
  ui.originalFacts.textContent = `${facts.width} x ${facts.height}, ${facts.bitsPerPixel} bits per pixel`;
  const bitsPerPixel = (8 * facts.bytes / (facts.codedWidth * facts.codedHeight)).toFixed(3);
  ui.decodedFacts.textContent = `${facts.codedWidth} x ${facts.codedHeight}, ${bitsPerPixel} bits per pixel`;
  const lines = [`${formatBytes(facts.bytes)}, ${psnrText(facts.psnr)}` +
                 (facts.psnr && facts.psnr.all !== null ? ` (${planePsnrs(facts.psnr)})` : '')];
  const note = sizeNote(facts);
  if (note) lines.push(`${item.name}: ${note}`);
  ui.facts.textContent = lines.join('. ');
  ui.facts.classList.remove('error');
  ui.compare.hidden = false;
}

function showFailure(item) {
  ui.facts.textContent = `${item.name}: ${item.error}`;
  ui.facts.classList.add('error');
  ui.compare.hidden = true;
}

for (const radio of document.querySelectorAll('input[name=view]')) {
  radio.addEventListener('change', () => {
    ui.compare.classList.toggle('split', radio.value === 'split' && radio.checked);
    ui.compare.classList.toggle('side', radio.value === 'side' && radio.checked);
  });
}
function placeSplit() {
  ui.splitDecoded.style.clipPath = `inset(0 0 0 ${ui.split.value}%)`;
}
ui.split.addEventListener('input', placeSplit);
placeSplit();

// --- downloads ----------------------------------------------------------

function save(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function ready(item) {
  while (!item.error && (!item.result || item.result.key !== settingsKey())) {
    schedule();
    await whenIdle();
  }
}

async function downloadOne(item) {
  await ready(item);
  if (item.result) save(new Blob([item.result.stream], {type: 'application/octet-stream'}), item.outputName);
}

ui.downloadAll.addEventListener('click', async () => {
  for (const item of items) await ready(item);
  const done = items.filter((item) => item.result);
  if (done.length === 0) return;
  save(makeZip(done.map((item) => ({name: item.outputName, bytes: item.result.stream}))), 'ruvelo-xqi.zip');
});

// --- dropping -----------------------------------------------------------

function hasFiles(event) {
  return event.dataTransfer && [...event.dataTransfer.types].includes('Files');
}

let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  if (!hasFiles(event)) return;
  dragDepth++;
  ui.dropHint.hidden = ui.paletteField.contains(event.target);
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    ui.dropHint.hidden = true;
  }
});
document.addEventListener('dragover', (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  const onPalette = ui.paletteField.contains(event.target);
  ui.paletteField.classList.toggle('dropping', onPalette);
  ui.dropHint.hidden = onPalette;
});
document.addEventListener('drop', (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  dragDepth = 0;
  ui.dropHint.hidden = true;
  ui.paletteField.classList.remove('dropping');
  const files = [...event.dataTransfer.files];
  if (files.length === 0) return;
  if (ui.paletteField.contains(event.target)) {
    setPalette(files[0]);
  } else {
    addPictures(files);
  }
});

// For the browser test: settles once every picture is converted with the current settings.
window.ruveloIdle = async () => {
  await new Promise((resolve) => setTimeout(resolve, 250));  // past the sliders' debounce
  await whenIdle();
  while (nextJob()) {
    schedule();
    await whenIdle();
  }
};
