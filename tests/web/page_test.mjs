// SPDX-License-Identifier: MIT
// The page in a real browser: the system's chromium, driven by puppeteer-core,
// is given real files through the page's own file input (and dropped on it),
// and what it offers for download is compared byte for byte with zep's
// archives (zep -c writes zep-up's archive bit for bit) and with the
// originals. Damaged archives must show zep-down's line and offer nothing; a
// 200 MB file must leave the page drawing, its bar moving and its cancel
// button working; the speed in the browser is printed beside zep's on one
// thread. Also from a static host, by keyboard, at 200 %, and pictures.
//
// node page_test.mjs --page DIR --zep PROGRAM --fixtures PROGRAM --work DIR --screenshot FILE
// Exits 77 (skipped) when chromium, the built page or puppeteer-core is missing.
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {pathToFileURL} from "node:url";

const SKIPPED = 77;

function parseArguments() {
  const options = {};
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i += 2) options[args[i].replace(/^--/, "")] = args[i + 1];
  for (const name of ["page", "zep", "fixtures", "work", "screenshot"]) {
    if (!options[name]) {
      console.error(`missing --${name}`);
      process.exit(2);
    }
  }
  return options;
}

function findOnPath(program) {
  for (const directory of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(directory, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

const options = parseArguments();
const chromium = findOnPath("chromium");
if (!chromium) {
  console.log("SKIPPED: no chromium on PATH (Debian's package chromium)");
  process.exit(SKIPPED);
}
if (!fs.existsSync(path.join(options.page, "index.html")) || !fs.existsSync(path.join(options.page, "zep-engine.js"))) {
  console.log(`SKIPPED: the page is not built in ${options.page} (it needs emscripten)`);
  process.exit(SKIPPED);
}
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.log("SKIPPED: puppeteer-core is not installed (npm ci in tests/web)");
  process.exit(SKIPPED);
}

// The pictures beside the README's: web-page-NAME.png next to --screenshot.
const besideScreenshot = (name) => options.screenshot.replace(/\.png$/, `-${name}.png`);

// ---- Checks --------------------------------------------------------------

let failures = 0;
function check(condition, what) {
  if (condition) return true;
  failures += 1;
  console.log(`FAIL: ${what}`);
  return false;
}
function checkEqual(actual, expected, what) {
  return check(actual === expected, `${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}
function checkBytes(actual, expected, what) {
  if (!check(actual !== null, `${what}: nothing was downloaded`)) return false;
  return check(actual.length === expected.length && Buffer.compare(actual, expected) === 0,
    `${what}: the download (${actual.length} bytes) differs from the expected ${expected.length} bytes`);
}

// ---- Files -----------------------------------------------------------------

const work = options.work;
fs.rmSync(work, {recursive: true, force: true});
const fixtures = path.join(work, "fixtures");
const downloads = path.join(work, "downloads");
const archives = path.join(work, "archives");
for (const directory of [fixtures, downloads, archives]) fs.mkdirSync(directory, {recursive: true});
{
  const made = spawnSync(options.fixtures, [fixtures], {stdio: "inherit"});
  if (made.status !== 0) throw new Error("the fixtures could not be written");
}
const manifest = JSON.parse(fs.readFileSync(path.join(fixtures, "manifest.json"), "utf8"));

// zep's archive of a file (zep -c), on `threads` threads; with the seconds it took.
function zepArchive(file, threads = 0) {
  const env = {...process.env};
  if (threads > 0) env.ZEP_THREADS = String(threads);
  const started = process.hrtime.bigint();
  const run = spawnSync(options.zep, ["-c", file], {env, maxBuffer: 2 ** 31});
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (run.status !== 0) throw new Error(`zep -c ${file} failed: ${run.stderr}`);
  return {bytes: run.stdout, seconds};
}
// zep -dc's restore of an archive, its warnings and its status.
function zepRestore(archive) {
  const run = spawnSync(options.zep, ["-dc", archive], {maxBuffer: 2 ** 31});
  return {bytes: run.stdout, stderr: String(run.stderr), status: run.status};
}
function zepRestoreSeconds(archive, threads) {
  return zepSeconds(["-dc", archive], threads);
}
// The seconds of a whole zep process on `threads` threads that writes its
// output to a file, as a user's run does.
function zepSeconds(args, threads) {
  const output = path.join(work, "zep-output");
  const descriptor = fs.openSync(output, "w");
  const started = process.hrtime.bigint();
  const run = spawnSync(options.zep, args, {env: {...process.env, ZEP_THREADS: String(threads)},
    stdio: ["ignore", descriptor, "pipe"]});
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  fs.closeSync(descriptor);
  fs.rmSync(output);
  if (run.status !== 0) throw new Error(`zep ${args.join(" ")} failed: ${run.stderr}`);
  return seconds;
}

// ---- The browser -----------------------------------------------------------

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: [
    ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${path.join(work, "profile")}`,
  ],
});

// Downloads land in `downloads` under the browser's own id; the name the
// page gave is kept from the event that announced it.
const downloadSession = await browser.target().createCDPSession();
await downloadSession.send("Browser.setDownloadBehavior",
  {behavior: "allowAndName", downloadPath: downloads, eventsEnabled: true});
const announced = new Map();
const completed = new Map();
downloadSession.on("Browser.downloadWillBegin", (event) => announced.set(event.guid, event.suggestedFilename));
downloadSession.on("Browser.downloadProgress", (event) => {
  if (event.state === "completed" || event.state === "canceled") completed.set(event.guid, event.state);
});

async function openPage(url, {ready = true, javaScript = true} = {}) {
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 900});
  const seen = {requests: [], violations: [], errors: []};
  page.on("request", (request) => seen.requests.push(request.url()));
  page.on("pageerror", (error) => seen.errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") seen.errors.push(message.text());
  });
  await page.evaluateOnNewDocument(() => {
    // The blob: URLs the page holds at any time.
    window.liveUrls = new Set();
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = (object) => {
      const url = create(object);
      window.liveUrls.add(url);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      window.liveUrls.delete(url);
      revoke(url);
    };
    document.addEventListener("securitypolicyviolation", (event) => {
      window.cspViolations = (window.cspViolations || []).concat(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (!javaScript) await page.setJavaScriptEnabled(false);
  await page.goto(url);
  if (ready) await page.waitForFunction(() => /^Ready/.test(document.getElementById("engine").textContent), {timeout: 20000});
  page.seen = seen;
  return page;
}

async function setMode(page, mode) {
  await page.click(`input[name="mode"][value="${mode}"]`);
}

// Hands the files to the page's file input; resolves with the new jobs' ids
// once every one of them has ended.
async function giveFiles(page, files, {mode = "auto", wait = true} = {}) {
  await setMode(page, mode);
  const before = await page.$$eval("#jobs > li", (items) => items.length);
  const input = await page.$("#files");
  await input.uploadFile(...files);
  await page.waitForFunction((count) => document.querySelectorAll("#jobs > li").length >= count, {},
    before + files.length);
  const ids = await page.$$eval("#jobs > li", (items, from) => items.slice(from).map((item) => item.id), before);
  if (wait) await waitForEnd(page, ids);
  return ids;
}

async function waitForEnd(page, ids, timeout = 120000) {
  await page.waitForFunction(
    (wanted) => wanted.every((id) => ["finished", "failed", "cancelled"].includes(document.getElementById(id).dataset.state)),
    {timeout, polling: 50}, ids);
}

async function jobView(page, id) {
  return page.$eval(`#${id}`, (item) => ({
    state: item.dataset.state,
    status: item.querySelector(".status").textContent,
    warning: item.querySelector(".warning .plain")?.textContent ?? null,
    warningDetail: item.querySelector(".warning .exact")?.textContent ?? null,
    // The plain sentence and the line folded under it stand before Save.
    warningBeforeSave: Boolean(item.querySelector(".warning")) &&
      Boolean(item.querySelector(".warning").compareDocumentPosition(item.querySelector(".download")) &
        Node.DOCUMENT_POSITION_FOLLOWING),
    detail: item.querySelector(".status + .detail .exact")?.textContent ?? null,
    kind: item.querySelector(".kind")?.textContent ?? null,
    name: item.querySelector(".name")?.value ?? null,
    figures: Array.from(item.querySelectorAll(".figures dt, .figures dd"), (node) => node.textContent),
    larger: item.querySelector(".larger")?.textContent ?? null,
    downloads: item.querySelectorAll(".download").length,
    seconds: Number(item.dataset.seconds || 0),
  }));
}

// Clicks the job's save button; resolves with the name and bytes of the file
// the browser saved.
// Chromium drops a download that a page starts within a few tens of
// milliseconds of ten others, as no user clicks: the clicks are paced.
const DOWNLOAD_PACE_MS = 300;
let lastDownloadClick = 0;
async function download(page, id, timeout = 60000) {
  const known = announced.size;
  const wait = lastDownloadClick + DOWNLOAD_PACE_MS - Date.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  lastDownloadClick = Date.now();
  await page.click(`#${id} .download`);
  return waitForDownload(known, timeout);
}

// The first download announced after the first `known` ones, once it ends.
async function waitForDownload(known, timeout = 60000) {
  const started = Date.now();
  for (;;) {
    const guid = [...announced.keys()][known];
    if (guid && completed.get(guid) === "completed") {
      const bytes = fs.readFileSync(path.join(downloads, guid));
      fs.rmSync(path.join(downloads, guid));
      return {name: announced.get(guid), bytes};
    }
    if (guid && completed.get(guid) === "canceled") return {name: announced.get(guid), bytes: null};
    if (Date.now() - started > (guid ? timeout : Math.min(timeout, 5000))) return {name: null, bytes: null};
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const pageDirectory = path.resolve(options.page);
const pageUrl = pathToFileURL(path.join(pageDirectory, "index.html")).href;
const page = await openPage(pageUrl);
const fixture = (name) => path.join(fixtures, name);

// ---- An engine that cannot start: said at once, no file left waiting -----

{
  // The page's files with the engine missing, and with its WebAssembly
  // damaged (a version no browser knows, as a cut or altered file gives).
  const engineText = fs.readFileSync(path.join(pageDirectory, "zep-engine.js"), "latin1");
  const wasmStart = "data:application/octet-stream;base64,AGFzbQEAAAA";
  check(engineText.includes(wasmStart), "the engine holds its WebAssembly inline");
  const broken = [
    {what: "the engine missing", engine: null, line: /^The page's engine did not load: no file can be restored or compressed/},
    {what: "the WebAssembly damaged", engine: engineText.replace(wasmStart, wasmStart.replace("AGFzbQEAAAA", "AGFzbQIAAAA")),
      line: /^The page's engine could not start in this browser: no file can be restored or compressed/},
  ];
  for (const c of broken) {
    const directory = path.join(work, `page-${c.engine === null ? "missing" : "damaged"}`);
    fs.cpSync(pageDirectory, directory, {recursive: true});
    if (c.engine === null) fs.rmSync(path.join(directory, "zep-engine.js"));
    else fs.writeFileSync(path.join(directory, "zep-engine.js"), c.engine, "latin1");
    const brokenPage = await openPage(pathToFileURL(path.join(directory, "index.html")).href, {ready: false});
    const ids = await giveFiles(brokenPage, [fixture("readme.txt"), fixture("picture.png")], {wait: false});
    const ended = await waitForEnd(brokenPage, ids, 5000).then(() => true, () => false);
    if (check(ended, `${c.what}: the files chosen end within 5 s`)) {
      for (const id of ids) {
        const view = await jobView(brokenPage, id);
        checkEqual(`${view.state}: ${view.status}`, "failed: Not done: the page's engine could not start.",
          `${c.what}: a file chosen`);
      }
    }
    const line = await brokenPage.$eval("#engine", (status) => status.querySelector("p").textContent);
    check(c.line.test(line), `${c.what}: the status line says so: ${line}`);
    if (c.engine !== null) {
      await brokenPage.$$eval("details", (details) => details.forEach((detail) => (detail.open = true)));
      await brokenPage.setViewport({width: 800, height: 600});
      await brokenPage.screenshot({path: besideScreenshot("engine-failed"), fullPage: true});
    }
    await brokenPage.close();
  }

  const noScript = await openPage(pageUrl, {ready: false, javaScript: false});
  const shown = await noScript.evaluate(() => document.body.innerText);
  check(/This page needs JavaScript/.test(shown) && !/Starting/.test(shown) && !/Choose files/.test(shown),
    `with JavaScript off the page says it needs it, and offers nothing that cannot work: ${shown}`);
  await noScript.close();
}

// ---- Compressing: zep-up's archive and name, bit for bit -------------------

const ARCHIVE_NAMES = {
  "one-byte.bin": "ONE-BYTE.zep", "readme.txt": "README.zep", "same.value.dat": "SAME.zep",
  "every-value.bin": "EVERY-VALUE.zep", "letters": "LETTERS.zep", "uniform.bin": "UNIFORM.zep",
  "skewed.bin": "SKEWED.zep", "deep-tree.bin": "DEEP-TREE.zep", "picture.png": "PICTURE.zep",
  "photo.jpeg": "PHOTO.zep", "anim.gif": "ANIM.zep", "paper.pdf": "PAPER.zep", "bundle.zip": "BUNDLE.zep",
  "tool.exe": "TOOL.zep",
};
{
  const ids = await giveFiles(page, manifest.inputs.map(fixture));
  for (const [i, input] of manifest.inputs.entries()) {
    const view = await jobView(page, ids[i]);
    if (!checkEqual(view.state, "finished", `compress ${input}: ${view.status}`)) continue;
    const expected = zepArchive(fixture(input)).bytes;
    const size = fs.statSync(fixture(input)).size;
    const percent = 100 - Math.trunc((expected.length * 100) / size);
    checkEqual(view.figures.join(" "),
      `Before: ${size.toLocaleString("en")} bytes After: ${expected.length.toLocaleString("en")} bytes ` +
      `Overall Compression: ${percent}%`, `compress ${input}: the figures`);
    const growth = expected.length - size;
    checkEqual(view.larger, growth > 0 ? `The archive is ${growth === 1 ? "1 byte" : `${growth.toLocaleString("en")} bytes`} ` +
      "larger than the file: this file does not compress." : null,
      `compress ${input}: an archive larger than its file says so`);
    checkEqual(view.name, ARCHIVE_NAMES[input], `compress ${input}: the name offered`);
    const saved = await download(page, ids[i]);
    checkEqual(saved.name, ARCHIVE_NAMES[input], `compress ${input}: the archive's name`);
    if (checkBytes(saved.bytes, expected, `compress ${input}: zep-up's archive`)) {
      fs.writeFileSync(path.join(archives, ARCHIVE_NAMES[input].toUpperCase()), saved.bytes);
    }
  }
  const empty = path.join(work, "empty.txt");
  fs.writeFileSync(empty, "");
  const [emptyJob] = await giveFiles(page, [empty]);
  const view = await jobView(page, emptyJob);
  checkEqual(view.status, "The file is empty: there is nothing to compress.", "an empty file: in plain words");
  checkEqual(view.detail, "Nothing to compress: the file is empty", "an empty file: the library's line as the detail");
  checkEqual(view.downloads, 0, "an empty file: no download");

  // One byte more than the format holds, as a sparse file: refused by its
  // length, before a byte of it is read.
  const tooLong = path.join(work, "too-long.bin");
  fs.closeSync(fs.openSync(tooLong, "w"));
  fs.truncateSync(tooLong, 2147483391 + 1);
  const [tooLongJob] = await giveFiles(page, [tooLong]);
  const refused = await jobView(page, tooLongJob);
  checkEqual(refused.status, "Files over 2 GiB cannot be compressed: this one has 2,147,483,392 bytes, " +
    "and 2,147,483,391 is the most.", "a file over 2 GiB: in plain words, its numbers formatted");
  checkEqual(refused.detail, "Too long to compress: more than 2147483391 bytes", "a file over 2 GiB: the library's line");
  checkEqual(refused.downloads, 0, "a file over 2 GiB: no download");
  fs.rmSync(tooLong);
}

// ---- Names: zep-up's rule, editable, never the input's own or no base -----

{
  const named = path.join(work, "named");
  fs.mkdirSync(named);
  const cases = [
    {file: "my.photo.jpg", offered: "MY.zep"},
    {file: "Mixed Case.Tar.gz", offered: "MIXED CASE.zep"},
    {file: "<img src=x onerror=alert(1)>.txt", offered: "<IMG SRC=X ONERROR=ALERT(1)>.zep"},
    {file: "café.txt", offered: "CAFé.zep"},
    // No base: zep's name, the whole name and ".zep".
    {file: ".bashrc", offered: ".bashrc.zep"},
    // zep-up's name would be the file's own, in either case.
    {file: "README.zep", offered: "README.zep.zep"},
    {file: "notes.zep", offered: "notes.zep.zep"},
  ];
  for (const c of cases) fs.copyFileSync(fixture("readme.txt"), path.join(named, c.file));
  const ids = await giveFiles(page, cases.map((c) => path.join(named, c.file)), {mode: "compress"});
  await setMode(page, "auto");
  for (const [i, c] of cases.entries()) {
    const view = await jobView(page, ids[i]);
    if (!checkEqual(view.state, "finished", `compress ${c.file}: ${view.status}`)) continue;
    checkEqual(view.name, c.offered, `compress ${c.file}: the name offered`);
    checkEqual(await page.$eval(`#${ids[i]} h3`, (title) => title.children.length), 0,
      `compress ${c.file}: the name shown as text`);
  }
  const expected = zepArchive(fixture("readme.txt")).bytes;
  // Enter in the field saves under what was typed.
  await page.$eval(`#${ids[0]} .name`, (field) => field.select());
  await page.type(`#${ids[0]} .name`, "holiday.zep");
  const known = announced.size;
  await page.keyboard.press("Enter");
  const entered = await waitForDownload(known);
  checkEqual(entered.name, "holiday.zep", "Enter in the name field saves under the name typed");
  checkBytes(entered.bytes, expected, "Enter in the name field: the archive");
  // An emptied field is refused in words, and nothing is saved.
  await page.$eval(`#${ids[1]} .name`, (field) => field.select());
  await page.keyboard.press("Backspace");
  const refused = await download(page, ids[1], 3000);
  checkEqual(refused.name, null, "an emptied name: nothing saved");
  const refusal = await page.$eval(`#${ids[1]}`, (item) => ({
    text: item.querySelector(".refusal").hidden ? null : item.querySelector(".refusal").textContent,
    invalid: item.querySelector(".name").getAttribute("aria-invalid"),
    focused: document.activeElement === item.querySelector(".name"),
  }));
  checkEqual(JSON.stringify(refusal), JSON.stringify({text: "Type a name to save under.", invalid: "true", focused: true}),
    "an emptied name: refused in words, the field marked and focused");
  await page.type(`#${ids[1]} .name`, "again.zep");
  const again = await download(page, ids[1]);
  checkEqual(again.name, "again.zep", "a name typed after the refusal saves");
}

// ---- Lists: compact finished rows, Save all, dropped anywhere --------------

{
  // Only these on the list: Save all saves every finished job.
  await page.click("#clear");
  checkEqual(await page.$$eval("#jobs > li", (items) => items.length), 0, "Clear finished empties a list of ended jobs");
  const files = ["readme.txt", "skewed.bin", "letters"];
  const ids = await giveFiles(page, files.map(fixture));
  // A finished row is its title, its line, its figures and one row to save
  // it: 20 of them fit a few screens, not 6,000 px.
  const heights = await page.$$eval(ids.map((id) => `#${id}`).join(", "),
    (items) => items.map((item) => item.getBoundingClientRect().height));
  check(heights.every((height) => height <= 140), `a finished row is compact: ${heights.map(Math.round).join(", ")} px`);
  check(await page.$$eval(ids.map((id) => `#${id} progress`).join(", "), (bars) => bars.length === 0),
    "a finished job shows no bar");
  const known = announced.size;
  await page.click("#save-all");
  for (const [i, file] of files.entries()) {
    const saved = await waitForDownload(known + i, 10000);
    checkEqual(saved.name, ARCHIVE_NAMES[file], `Save all: ${file}'s archive's name`);
    checkBytes(saved.bytes, zepArchive(fixture(file)).bytes, `Save all: ${file}'s archive`);
  }
}

{
  // Dropped on the footer, far from the drop zone.
  const before = await page.$$eval("#jobs > li", (items) => items.length);
  await page.$eval("footer", (footer) => footer.scrollIntoView());
  const box = await (await page.$("footer")).boundingBox();
  const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  const data = {items: [], files: [fixture("readme.txt")], dragOperationsMask: 1};
  const session = await page.createCDPSession();
  for (const type of ["dragEnter", "dragOver", "drop"]) await session.send("Input.dispatchDragEvent", {type, ...at, data});
  await session.detach();
  const taken = await page.waitForFunction((count) => document.querySelectorAll("#jobs > li").length >= count,
    {timeout: 5000}, before + 1).then(() => true, () => false);
  check(taken, "a file dropped anywhere on the page is taken");
  if (taken) await waitForEnd(page, await page.$$eval("#jobs > li", (items, from) => items.slice(from).map((item) => item.id), before));
}

// ---- Remove: the output let go, its links revoked -------------------------

{
  const liveUrls = () => page.evaluate(() => [...window.liveUrls].sort().join(" "));
  const before = await liveUrls();
  const ids = await giveFiles(page, [fixture("readme.txt"), fixture("skewed.bin"), fixture("letters")]);
  checkBytes((await download(page, ids[1])).bytes, zepArchive(fixture("skewed.bin")).bytes, "a job saved before it is removed");
  check((await liveUrls()) !== before, "saving makes a link to the output");
  await page.focus(`#${ids[1]} .remove`);
  await page.keyboard.press("Enter");
  const after = await page.evaluate((removed, next) => ({
    gone: !document.getElementById(removed),
    focus: document.activeElement === document.querySelector(`#${next} .status`),
  }), ids[1], ids[2]);
  check(after.gone, "Remove takes the job off the list");
  check(after.focus, "Remove leaves the keyboard at the next job");
  const kept = (await liveUrls()).split(" ").filter((url) => url && !before.split(" ").includes(url));
  checkEqual(kept.join(" "), "", "Remove revokes the links made to the job's output");
  checkBytes((await download(page, ids[0])).bytes, zepArchive(fixture("readme.txt")).bytes,
    "the other jobs are still saved as ever");
}

// ---- Restoring: the originals, the names offered -------------------------

{
  // The restored name: the archive's less .zep, and the kind's extension
  // in the case of its letters.
  const cases = [
    {archive: "README.ZEP", original: "readme.txt", name: "README.TXT", kind: "Looks like: plain text"},
    {archive: "PICTURE.ZEP", original: "picture.png", name: "PICTURE.PNG", kind: "Looks like: PNG image"},
    {archive: "PHOTO.ZEP", original: "photo.jpeg", name: "PHOTO.JPG", kind: "Looks like: JPEG image"},
    {archive: "ANIM.ZEP", original: "anim.gif", name: "ANIM.GIF", kind: "Looks like: GIF image"},
    {archive: "PAPER.ZEP", original: "paper.pdf", name: "PAPER.PDF", kind: "Looks like: PDF document"},
    {archive: "BUNDLE.ZEP", original: "bundle.zip", name: "BUNDLE.ZIP", kind: "Looks like: ZIP archive"},
    {archive: "TOOL.ZEP", original: "tool.exe", name: "TOOL.EXE", kind: "Looks like: DOS or Windows program"},
    {archive: "UNIFORM.ZEP", original: "uniform.bin", name: "UNIFORM", kind: "Kind of file: not recognised"},
    {archive: "DEEP-TREE.ZEP", original: "deep-tree.bin", name: "DEEP-TREE", kind: null},
    {archive: "ONE-BYTE.ZEP", original: "one-byte.bin", name: "ONE-BYTE", kind: null},
    {archive: "SAME.ZEP", original: "same.value.dat", name: "SAME", kind: null},
    {archive: "EVERY-VALUE.ZEP", original: "every-value.bin", name: "EVERY-VALUE", kind: null},
    {archive: "LETTERS.ZEP", original: "letters", name: "LETTERS", kind: null},
    {archive: "SKEWED.ZEP", original: "skewed.bin", name: "SKEWED", kind: null},
  ];
  // Lower-case names keep lower-case extensions; a name with an extension
  // of its own keeps it.
  fs.copyFileSync(path.join(archives, "README.ZEP"), path.join(archives, "notes.zep"));
  fs.copyFileSync(path.join(archives, "PICTURE.ZEP"), path.join(archives, "scan.tiff.zep"));
  cases.push({archive: "notes.zep", original: "readme.txt", name: "notes.txt", kind: "Looks like: plain text"});
  cases.push({archive: "scan.tiff.zep", original: "picture.png", name: "scan.tiff", kind: "Looks like: PNG image"});
  // The oracle's archives of readme.txt and uniform.bin, numbered otherwise.
  for (const other of manifest.otherNumberings) fs.copyFileSync(fixture(other.archive), path.join(archives, other.archive));
  cases.push({archive: "ROOTFIRST.ZEP", original: "readme.txt", name: "ROOTFIRST.TXT", kind: null});
  cases.push({archive: "ROOTLAST.ZEP", original: "uniform.bin", name: "ROOTLAST", kind: null});
  const ids = await giveFiles(page, cases.map((c) => path.join(archives, c.archive)));
  for (const [i, c] of cases.entries()) {
    const view = await jobView(page, ids[i]);
    if (!checkEqual(view.state, "finished", `restore ${c.archive}: ${view.status}`)) continue;
    checkEqual(view.name, c.name, `restore ${c.archive}: the name offered`);
    if (c.kind) checkEqual(view.kind, c.kind, `restore ${c.archive}: the kind`);
    checkEqual(view.warning, null, `restore ${c.archive}: no warning`);
    const saved = await download(page, ids[i]);
    checkEqual(saved.name, c.name, `restore ${c.archive}: the download's name`);
    checkBytes(saved.bytes, fs.readFileSync(fixture(c.original)), `restore ${c.archive}: the original`);
  }

  // A name the user types is the one saved.
  await page.$eval(`#${ids[0]} .name`, (input) => (input.value = ""));
  await page.type(`#${ids[0]} .name`, "Letter to Ann.txt");
  const renamed = await download(page, ids[0]);
  checkEqual(renamed.name, "Letter to Ann.txt", "a restore saved under the name typed");
}

// ---- Archives that follow one another, and bytes after the last ----------

{
  const readme = fs.readFileSync(path.join(archives, "README.ZEP"));
  const picture = fs.readFileSync(path.join(archives, "PICTURE.ZEP"));
  const joined = path.join(archives, "JOINED.ZEP");
  fs.writeFileSync(joined, Buffer.concat([readme, picture]));
  const trailed = path.join(archives, "TRAILED.ZEP");
  fs.writeFileSync(trailed, Buffer.concat([readme, Buffer.from("junk!")]));
  // A bit flipped in the codes of an archive of text: the codes fall out of
  // step, the announced bytes end before the codes do, and the rest is left
  // over. Found by trying bits, zep -d telling which ones do so.
  const flippedCodeArchive = () => {
    for (let at = readme.length - 200; at > 200; at -= 97) {
      const bytes = Buffer.from(readme);
      bytes[at] ^= 0x10;
      const file = path.join(archives, "FLIPPED.ZEP");
      fs.writeFileSync(file, bytes);
      const restored = zepRestore(file);
      const trailing = /decompression OK, (\d+) trailing bytes? ignored/.exec(restored.stderr);
      // zep ends with 2 on a warning.
      if (restored.status === 2 && trailing) return {file, trailing: Number(trailing[1])};
    }
    throw new Error("no flipped bit in README.ZEP's codes leaves bytes over");
  };
  const padded = path.join(archives, "PADDED.ZEP");
  fs.writeFileSync(padded, Buffer.concat([picture, Buffer.alloc(1, 0x1a)]));
  const flipped = flippedCodeArchive();
  const ids = await giveFiles(page, [joined, trailed, padded, flipped.file]);
  const originals = {
    readme: fs.readFileSync(fixture("readme.txt")),
    picture: fs.readFileSync(fixture("picture.png")),
  };
  // Bytes after the codes are far more often damage than padding: never
  // "OK" in plain words, zep -d's line folded under them.
  const cases = [
    {id: ids[0], what: "two joined archives", bytes: Buffer.concat([originals.readme, originals.picture]),
      archives: " from 2 archives", warning: null, detail: null},
    {id: ids[1], what: "an archive and 5 bytes", bytes: originals.readme, archives: "",
      warning: "The codes ended 5 bytes before the file did: the archive may be damaged; the restored bytes may be wrong.",
      detail: "decompression OK, 5 trailing bytes ignored"},
    {id: ids[2], what: "an archive and one byte of padding", bytes: originals.picture, archives: "",
      warning: "The codes ended 1 byte before the file did: the archive may be damaged; the restored bytes may be wrong.",
      detail: "decompression OK, 1 trailing byte ignored"},
    {id: ids[3], what: "an archive with one bit flipped in its codes", bytes: null, archives: "",
      warning: `The codes ended ${flipped.trailing === 1 ? "1 byte" : `${flipped.trailing.toLocaleString("en")} bytes`} ` +
        "before the file did: the archive may be damaged; the restored bytes may be wrong.",
      detail: `decompression OK, ${flipped.trailing} trailing byte${flipped.trailing > 1 ? "s" : ""} ignored`},
  ];
  for (const c of cases) {
    const view = await jobView(page, c.id);
    if (!checkEqual(view.state, "finished", `${c.what}: ${view.status}`)) continue;
    if (c.bytes) {
      check(view.status.startsWith(`Restored ${c.bytes.length.toLocaleString("en")} bytes${c.archives} in`),
        `${c.what}: the status line says what came back: ${view.status}`);
    }
    check(!/OK/.test(view.status), `${c.what}: the status line never says OK: ${view.status}`);
    checkEqual(view.warning, c.warning, `${c.what}: the warning`);
    checkEqual(view.warningDetail, c.detail, `${c.what}: zep -d's line under the warning`);
    if (c.warning) check(view.warningBeforeSave, `${c.what}: the warning stands before Save`);
    const saved = await download(page, c.id);
    if (c.bytes) checkBytes(saved.bytes, c.bytes, `${c.what}: what zep -d restores`);
    else checkBytes(saved.bytes, zepRestore(flipped.file).bytes, `${c.what}: what zep -d restores`);
  }
}

// ---- Dropped on the page, as a user drags files from a file manager -------

{
  const before = await page.$$eval("#jobs > li", (items) => items.length);
  await page.$eval("#drop", (zone) => zone.scrollIntoView());
  const box = await (await page.$("#drop")).boundingBox();
  const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  const data = {items: [], files: [path.join(archives, "PICTURE.ZEP"), fixture("readme.txt")], dragOperationsMask: 1};
  const session = await page.createCDPSession();
  for (const type of ["dragEnter", "dragOver", "drop"]) await session.send("Input.dispatchDragEvent", {type, ...at, data});
  await session.detach();
  const taken = await page.waitForFunction((count) => document.querySelectorAll("#jobs > li").length >= count,
    {timeout: 5000}, before + 2).then(() => true, () => false);
  if (check(taken, "dropped: the page took both files")) {
    const ids = await page.$$eval("#jobs > li", (items, from) => items.slice(from).map((item) => item.id), before);
    await waitForEnd(page, ids);
    checkBytes((await download(page, ids[0])).bytes, fs.readFileSync(fixture("picture.png")), "dropped: an archive restored");
    checkBytes((await download(page, ids[1])).bytes, zepArchive(fixture("readme.txt")).bytes, "dropped: a file compressed");
  }
}

// ---- Damaged archives: plain words, zep-down's line, nothing to save ------

// What a user reads first for each of zep-down's lines, for a file of `size` bytes.
function plainDamage(message, size) {
  const plain = {
    "Not a valid archive: it is shorter than its header": size === 0 ? "The file is empty: there is nothing to restore." :
      `This is not a ZeP archive, or it was cut short: at ${size === 1 ? "1 byte" : `${size} bytes`} it is shorter than any archive.`,
    "Not a valid archive: it ends before its last code": "This archive is incomplete: it ends before the last of its bytes.",
    "Not a valid archive: a code leads to a missing branch":
      "This archive is damaged: its codes do not fit its tree, so nothing was restored.",
  };
  return plain[message] ?? (/^Not a valid archive: (it announces|its|a tree record)/.test(message) ?
    "This is not a ZeP archive, or its beginning is damaged." : `(no plain sentence expected for "${message}")`);
}

{
  const before = announced.size;
  const ids = await giveFiles(page, manifest.damaged.map((d) => fixture(d.file)));
  for (const [i, damaged] of manifest.damaged.entries()) {
    const view = await jobView(page, ids[i]);
    checkEqual(view.state, "failed", `damaged (${damaged.damage}): refused`);
    checkEqual(view.status, plainDamage(damaged.message, fs.statSync(fixture(damaged.file)).size),
      `damaged (${damaged.damage}): in plain words`);
    checkEqual(view.detail, damaged.message, `damaged (${damaged.damage}): zep-down's line as the detail`);
    checkEqual(view.downloads, 0, `damaged (${damaged.damage}): no download offered`);
  }
  // "Restore every file" takes a file of any name as an archive.
  const [textJob] = await giveFiles(page, [fixture("readme.txt")], {mode: "restore"});
  const view = await jobView(page, textJob);
  checkEqual(view.status, "This is not a ZeP archive, or its beginning is damaged.",
    "a text file given to restore: in plain words");
  checkEqual(view.detail, "Not a valid archive: its count of tree records is out of range",
    "a text file given to restore: zep-down's line");
  await setMode(page, "auto");
  checkEqual(announced.size, before, "damaged archives: nothing was downloaded");
}

// ---- Reachable, labelled, readable at 200 % ------------------------------

{
  // Every control has a name a screen reader reads out.
  const tree = await page.accessibility.snapshot({interestingOnly: false});
  const unnamed = [];
  const walk = (node) => {
    if (["button", "textbox", "radio", "progressbar"].includes(node.role) && !(node.name || "").trim()) {
      unnamed.push(node.role);
    }
    for (const child of node.children || []) walk(child);
  };
  walk(tree);
  checkEqual(unnamed.join(", "), "", "controls without an accessible name");

  // The keyboard reaches the mode, the file input and a job's save button.
  // From the top of the page: the focused body is where Tab starts.
  await page.evaluate(() => {
    document.body.tabIndex = -1;
    document.body.focus();
    document.body.removeAttribute("tabindex");
  });
  const reached = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => {
      const active = document.activeElement;
      return active.id || active.className || active.type || active.tagName;
    }));
  }
  check(reached.includes("radio"), `Tab reaches the mode: ${reached.join(" ")}`);
  check(reached.includes("files"), `Tab reaches the file input: ${reached.join(" ")}`);
  check(reached.includes("download") || reached.includes("name"), `Tab reaches a job: ${reached.join(" ")}`);

  // Every text shown is at least 4.5:1 against what lies behind it, in
  // both colour schemes, with a refusal, a warning and a fault on the page.
  await page.$eval("#jobs .name", (field) => {
    field.value = "";
    field.dispatchEvent(new Event("input"));
  });
  for (const scheme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{name: "prefers-color-scheme", value: scheme}]);
    const low = await page.evaluate((canvas) => {
      const rgba = (text) => {
        const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
        return {r, g, b, a};
      };
      const luminance = ({r, g, b}) => {
        const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
      };
      const over = (top, below) => ({r: top.r * top.a + below.r * (1 - top.a), g: top.g * top.a + below.g * (1 - top.a),
        b: top.b * top.a + below.b * (1 - top.a), a: 1});
      // What lies behind a node: the backgrounds of it and its ancestors,
      // laid over the canvas.
      const behind = (node) => {
        const layers = [];
        for (let at = node; at; at = at.parentElement) layers.push(rgba(getComputedStyle(at).backgroundColor));
        return layers.reverse().reduce((below, layer) => over(layer, below), rgba(canvas));
      };
      const found = [];
      for (const node of document.querySelectorAll("body *")) {
        const ownText = [...node.childNodes].some((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim()) ||
          (node.matches("input[type=text]") && node.value);
        if (!ownText || !node.checkVisibility()) continue;
        const back = behind(node);
        const fore = over(rgba(getComputedStyle(node).color), back);
        const [light, dark] = [luminance(fore), luminance(back)].sort((a, b) => b - a);
        const ratio = (light + 0.05) / (dark + 0.05);
        if (ratio < 4.5) found.push(`${node.tagName.toLowerCase()}.${node.className} "${(node.textContent || node.value).trim().slice(0, 30)}" ${ratio.toFixed(2)}:1`);
      }
      return [...new Set(found)];
    }, scheme === "light" ? "rgb(255, 255, 255)" : "rgb(18, 18, 18)");
    checkEqual(low.join("; "), "", `${scheme} colours: texts below 4.5:1`);
  }
  await page.emulateMediaFeatures([]);

  // 200 %: half the width in CSS pixels, twice the pixels per CSS pixel.
  await page.setViewport({width: 640, height: 450, deviceScaleFactor: 2});
  const widths = await page.evaluate(() => ({scroll: document.documentElement.scrollWidth,
    client: document.documentElement.clientWidth}));
  check(widths.scroll <= widths.client, `at 200 % the page needs no sideways scrolling (${widths.scroll} > ${widths.client})`);
  await page.setViewport({width: 1000, height: 900});
}

// ---- Large files: the page draws, the bar moves, cancel stops ------------

const MB = 1024 * 1024;
function writeLargeText(file, bytes) {
  // Words of a small vocabulary, as a log or a text is made: a realistic
  // tree, and fast to write.
  const words = ["alpha", "beta", "gamma", "delta", "log", "entry", "value", "0x1f", "error", "ok", "the", "of"];
  const piece = [];
  let state = 12345;
  for (let length = 0; length < MB;) {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    const word = words[state % words.length] + (state % 7 === 0 ? "\n" : " ");
    piece.push(word);
    length += word.length;
  }
  const block = Buffer.from(piece.join("")).subarray(0, MB);
  const descriptor = fs.openSync(file, "w");
  for (let written = 0; written < bytes; written += block.length) {
    // Each megabyte a little different: no two blocks alike.
    block[written / MB % block.length] ^= 0x20;
    fs.writeSync(descriptor, block, 0, Math.min(block.length, bytes - written));
  }
  fs.closeSync(descriptor);
}

// Watches the page's main thread while a job runs: the longest gap between
// timer ticks, and the bar's values over time, as the page's own timer sees
// them (a job of a fifth of a second moves its bar between two looks from
// here).
async function watchJob(page, id, {cancelAfter = null} = {}) {
  await page.evaluate((id) => {
    window.watch = {longestGap: 0, last: performance.now(), values: []};
    window.watch.timer = setInterval(() => {
      const now = performance.now();
      window.watch.longestGap = Math.max(window.watch.longestGap, now - window.watch.last);
      window.watch.last = now;
      const bar = document.querySelector(`#${id} progress`);
      const value = bar ? bar.value / bar.max : null;
      if (value !== null && value !== window.watch.values[window.watch.values.length - 1]) window.watch.values.push(value);
    }, 5);
  }, id);
  const values = [];
  const figures = [];
  const started = Date.now();
  for (;;) {
    const state = await page.$eval(`#${id}`, (item) => ({
      state: item.dataset.state,
      figures: item.querySelector(".progress-figures")?.textContent ?? "",
      value: item.querySelector("progress") ? item.querySelector("progress").value / item.querySelector("progress").max : null,
    }));
    if (!["working", "waiting"].includes(state.state)) break;
    if (state.value !== null && state.value !== values[values.length - 1]) values.push(state.value);
    if (state.figures && state.figures !== figures[figures.length - 1]) figures.push(state.figures);
    if (cancelAfter !== null && values.filter((v) => v > 0).length >= cancelAfter) {
      await page.click(`#${id} .cancel`);
      break;
    }
    if (Date.now() - started > 300000) break;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  const seen = await page.evaluate(() => (clearInterval(window.watch.timer), window.watch));
  return {values: seen.values.length > values.length ? seen.values : values, figures, longestGap: seen.longestGap};
}

{
  const large = path.join(work, "large.log");
  writeLargeText(large, 200 * MB);
  const native = zepArchive(large, 1);
  const nativeArchive = path.join(archives, "LARGE.ZEP");
  fs.writeFileSync(nativeArchive, native.bytes);
  const nativeRestore = zepRestoreSeconds(nativeArchive, 1);

  // Compressed whole: the archive bit for bit.
  const [compressJob] = await giveFiles(page, [large], {wait: false});
  const compressing = await watchJob(page, compressJob);
  await waitForEnd(page, [compressJob]);
  let view = await jobView(page, compressJob);
  checkEqual(view.state, "finished", `200 MB compressed: ${view.status}`);
  check(compressing.values.filter((v) => v > 0 && v < 1).length >= 3,
    `200 MB compressed: the bar moved (${compressing.values.map((v) => v.toFixed(2)).join(" ")})`);
  check(compressing.figures.some((line) => /^\d+ % · \d+\.\d MB\/s · (about \d+ s|less than a second) left$/.test(line)),
    `200 MB compressed: the share, the speed and the time left beside the bar (${compressing.figures.join(" | ")})`);
  check(compressing.longestGap < 500, `200 MB compressed: the page kept drawing (longest gap ${compressing.longestGap.toFixed(0)} ms)`);
  checkBytes((await download(page, compressJob)).bytes, native.bytes, "200 MB compressed: zep-up's archive");
  const compressSeconds = view.seconds;

  // Restored whole: the original.
  const [restoreJob] = await giveFiles(page, [nativeArchive], {wait: false});
  const restoring = await watchJob(page, restoreJob);
  await waitForEnd(page, [restoreJob]);
  view = await jobView(page, restoreJob);
  checkEqual(view.state, "finished", `200 MB restored: ${view.status}`);
  check(restoring.values.filter((v) => v > 0 && v < 1).length >= 3,
    `200 MB restored: the bar moved (${restoring.values.map((v) => v.toFixed(2)).join(" ")})`);
  check(restoring.figures.some((line) => /^\d+ % · \d+\.\d MB\/s/.test(line)),
    `200 MB restored: the share and the speed beside the bar (${restoring.figures.join(" | ")})`);
  check(restoring.longestGap < 500, `200 MB restored: the page kept drawing (longest gap ${restoring.longestGap.toFixed(0)} ms)`);
  checkBytes((await download(page, restoreJob)).bytes, fs.readFileSync(large), "200 MB restored: the original");
  const restoreSeconds = view.seconds;

  const speed = (seconds) => (200 / seconds).toFixed(1).padStart(7);
  console.log("200 MB of text, MB/s (MB = 2^20 bytes; the page: the worker's run, the file's reading included; zep: the whole process)");
  console.log(`  compress   page ${speed(compressSeconds)}   zep -c on one thread ${speed(native.seconds)}   page / zep ${(native.seconds / compressSeconds).toFixed(2)}`);
  console.log(`  restore    page ${speed(restoreSeconds)}   zep -dc on one thread ${speed(nativeRestore)}   page / zep ${(nativeRestore / restoreSeconds).toFixed(2)}`);

  // 64 MiB of text, from the file given to Save offered, beside zep on one
  // core in the same run: medians of three, the page's first run included.
  const text = path.join(work, "speed.log");
  writeLargeText(text, 64 * MB);
  const textArchive = path.join(archives, "SPEED.ZEP");
  fs.writeFileSync(textArchive, zepArchive(text, 1).bytes);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const RUNS = 3;
  const rows = [];
  for (const [what, file, native] of [["compress", text, () => zepSeconds(["-c", text], 1)],
    ["restore", textArchive, () => zepRestoreSeconds(textArchive, 1)]]) {
    const nativeSeconds = median(Array.from({length: RUNS}, native));
    const pageSeconds = [];
    for (let run = 0; run < RUNS; ++run) {
      const [job] = await giveFiles(page, [file]);
      const item = await page.$eval(`#${job}`, (node) => ({state: node.dataset.state, elapsed: Number(node.dataset.elapsed),
        workers: Number(node.dataset.workers), cores: navigator.hardwareConcurrency}));
      checkEqual(item.state, "finished", `64 MiB ${what}`);
      // Several workers where there are cores for them (in slices, or in
      // chunks), never more than there are cores.
      check(item.workers >= Math.min(item.cores, 2) && item.workers <= item.cores,
        `64 MiB ${what}: ${item.workers} workers did it, on ${item.cores} cores`);
      pageSeconds.push(item.elapsed / 1000);
      await page.click(`#${job} .remove`);
    }
    rows.push({what, page: median(pageSeconds), native: nativeSeconds});
  }
  console.log("64 MiB of text, seconds from the file given to Save offered (page), and of the whole process (zep on " +
    "one core, its output to a file)");
  for (const row of rows) {
    console.log(`  ${row.what.padEnd(9)} page ${row.page.toFixed(3)}   zep ${row.native.toFixed(3)}   page / zep ` +
      `${(row.page / row.native).toFixed(2)} (aim: at most 2)`);
    // The aim is 2, and with four cores or more it is the bound: the page
    // compresses in slices and restores in chunks on several workers (0.5
    // to 0.9 x zep seen on 15 cores, under load). On fewer than four cores
    // the browser's own processes, the test and the other tests share them
    // with the workers: the page's time grows by more than zep's on its one
    // core, and only a far slower page is caught there.
    const bound = os.availableParallelism() >= 4 ? 2 : 4;
    check(row.page <= bound * row.native, `64 MiB ${row.what}: the page within ${bound} x zep on one core`);
  }

  // Restored in chunks on several workers where there are cores for them:
  // the bytes zep -d restores, and for an archive that is not exactly the
  // whole file, or is damaged, what zep -d says, as from one worker.
  {
    const archive = fs.readFileSync(textArchive);
    const original = fs.readFileSync(text);
    const variant = (name, bytes) => (fs.writeFileSync(path.join(archives, name), bytes), path.join(archives, name));
    const flipped = Buffer.from(archive);
    flipped[Math.floor(archive.length * 0.6)] ^= 0x08;
    const cases = [
      {what: "64 MiB restored", file: textArchive, warning: null},
      {what: "64 MiB and 5 bytes after", file: variant("TRAILED.ZEP", Buffer.concat([archive, Buffer.from("junk!")])),
        warning: "The codes ended 5 bytes before the file did: the archive may be damaged; the restored bytes may be wrong."},
      {what: "64 MiB twice, joined", file: variant("TWICE.ZEP", Buffer.concat([archive, archive])), warning: null},
      {what: "64 MiB with a bit flipped in its codes", file: variant("FLIPPED.ZEP", flipped)},
      {what: "64 MiB cut 1000 bytes short", file: variant("CUT.ZEP", archive.subarray(0, archive.length - 1000))},
    ];
    for (const c of cases) {
      const [job] = await giveFiles(page, [c.file], {mode: "restore"});
      const view = await jobView(page, job);
      const native = zepRestore(c.file);
      if (native.status === 1) {
        checkEqual(view.state, "failed", `${c.what}: refused as zep -d refuses it (${native.stderr.trim()})`);
      } else if (checkEqual(view.state, "finished", `${c.what}: ${view.status}`)) {
        if ("warning" in c) checkEqual(view.warning, c.warning, `${c.what}: the warning`);
        checkBytes((await download(page, job)).bytes, native.bytes, `${c.what}: what zep -d restores`);
        if (c.file === textArchive) checkBytes(native.bytes, original, `${c.what}: zep -d gives the original`);
      }
      await page.click(`#${job} .remove`);
      if (c.file !== textArchive) fs.rmSync(c.file);
    }
  }
  fs.rmSync(text);

  // Cancelled while the bar moves, compressing and restoring: the job ends
  // stopped with nothing to save, and the next file is done as ever.
  for (const [what, file] of [["compress", large], ["restore", nativeArchive]]) {
    const [job] = await giveFiles(page, [file], {wait: false});
    const ended = new Promise((resolve) => {
      page.once("workerdestroyed", () => resolve(true));
      setTimeout(() => resolve(false), 5000);
    });
    // The page compresses 200 MB in a fifth of a second on many cores:
    // the stop goes in at the bar's first move.
    const watched = await watchJob(page, job, {cancelAfter: what === "compress" ? 1 : 2});
    check(await ended, `200 MB ${what}, cancelled: the worker doing it was ended`);
    await waitForEnd(page, [job], 2000);
    const stopped = await jobView(page, job);
    checkEqual(stopped.state, "cancelled", `200 MB ${what}, cancelled: stopped`);
    checkEqual(stopped.status, "Stopped", `200 MB ${what}, cancelled: the library's line`);
    checkEqual(stopped.downloads, 0, `200 MB ${what}, cancelled: nothing to save`);
    check(watched.values.some((value) => value > 0), `200 MB ${what}, cancelled: the bar had moved`);
    check(await page.evaluate((id) => document.activeElement === document.querySelector(`#${id} .status`), job),
      `200 MB ${what}, cancelled: the keyboard stays at the job, not lost with the button`);
  }
  const [after] = await giveFiles(page, [fixture("readme.txt")]);
  checkBytes((await download(page, after)).bytes, zepArchive(fixture("readme.txt")).bytes,
    "after a cancel, the next file is compressed as ever");
  fs.rmSync(large);
}

// ---- Memory: a restore's peak, and what "Clear finished" gives back --------

// The browser's memory as the system counts it: the proportional set size
// of every process of this browser (PSS shares each shared page among its
// users, so nothing is counted twice), read from /proc.
function browserMemoryBytes() {
  const root = browser.process().pid;
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  let total = 0;
  for (const pid of parents.keys()) {
    let ancestor = pid;
    while (ancestor !== root && parents.has(ancestor)) ancestor = parents.get(ancestor);
    if (ancestor !== root) continue;
    try {
      const pss = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (pss) total += Number(pss[1]) * 1024;
    } catch {}
  }
  return total;
}

// A full collection in every page and in their workers, as the browser's
// own "collect garbage" does, then the browser's memory once it has
// settled: what the earlier pages let go must not fall into a measurement.
async function settledMemory() {
  const targets = (await browser.pages()).flatMap((open) => [open, ...open.workers()]);
  for (let round = 0; round < 2; ++round) {
    for (const target of targets) {
      const session = target.client ?? (await target.createCDPSession());
      await session.send("HeapProfiler.collectGarbage").catch(() => {});
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return browserMemoryBytes();
}

{
  const MB = 1024 * 1024;
  const text = path.join(work, "memory.log");
  writeLargeText(text, 300 * MB);
  const archive = path.join(archives, "MEMORY.ZEP");
  fs.writeFileSync(archive, zepArchive(text).bytes);
  fs.rmSync(text);
  const memoryPage = await openPage(pageUrl);
  const idle = await settledMemory();
  let peak = idle;
  const sampler = setInterval(() => (peak = Math.max(peak, browserMemoryBytes())), 20);
  const [job] = await giveFiles(memoryPage, [archive], {mode: "restore"});
  clearInterval(sampler);
  peak = Math.max(peak, browserMemoryBytes());
  const view = await jobView(memoryPage, job);
  checkEqual(view.state, "finished", `300 MB restored: ${view.status}`);
  const output = 300 * MB;
  await memoryPage.click("#clear");
  const cleared = await settledMemory();
  const inMB = (bytes) => `${(bytes / MB).toFixed(0)} MB`;
  console.log(`300 MB restore, the browser's memory (PSS of its processes): idle ${inMB(idle)}, peak ${inMB(peak)} ` +
    `(${((peak - idle) / output).toFixed(2)} x the output above idle), after "Clear finished" ${inMB(cleared)}`);
  check(peak - idle <= 1.6 * output, `300 MB restore: the peak is at most 1.6 x the output above idle (${inMB(peak - idle)})`);
  check(cleared - idle <= 0.2 * output,
    `300 MB restore: "Clear finished" gives the output back (${inMB(cleared - idle)} above idle)`);
  checkEqual(await memoryPage.$$eval("#jobs > li", (items) => items.length), 0, "\"Clear finished\" removes the job");
  // Restored on several workers, each of which keeps what it held until it
  // goes: "Clear finished" lets them go.
  const chunked = path.join(archives, "SPEED.ZEP");
  const [several] = await giveFiles(memoryPage, [chunked], {mode: "restore"});
  checkEqual((await jobView(memoryPage, several)).state, "finished", "64 MiB restored on several workers");
  await memoryPage.click("#clear");
  const clearedSeveral = await settledMemory();
  console.log(`64 MiB restore on ${await memoryPage.evaluate(() => navigator.hardwareConcurrency)} cores: after "Clear finished" ` +
    `${inMB(clearedSeveral)}, idle ${inMB(idle)}`);
  check(clearedSeveral - idle <= 32 * MB,
    `64 MiB restore on several workers: "Clear finished" gives their memory back (${inMB(clearedSeveral - idle)} above idle)`);
  await memoryPage.close();
  fs.rmSync(chunked);
  fs.rmSync(archive);
}

// ---- Files changed or removed after being chosen --------------------------

{
  // Chosen behind a file that keeps the worker busy, then changed before
  // their turn: each is refused as it now is, never read as another file.
  const busy = path.join(work, "busy.log");
  writeLargeText(busy, 100 * MB);
  const victims = [
    {what: "an archive removed", file: path.join(work, "REMOVED.ZEP"),
      make: (file) => fs.copyFileSync(path.join(archives, "README.ZEP"), file), change: (file) => fs.rmSync(file)},
    {what: "a file emptied", file: path.join(work, "emptied.txt"),
      make: (file) => fs.copyFileSync(fixture("readme.txt"), file), change: (file) => fs.truncateSync(file, 0)},
    {what: "a file rewritten at its length", file: path.join(work, "rewritten.txt"),
      make: (file) => fs.copyFileSync(fixture("readme.txt"), file), change: (file) => {
        fs.writeFileSync(file, Buffer.alloc(fs.statSync(file).size, 0x41));
        const later = new Date(Date.now() + 5000);
        fs.utimesSync(file, later, later);
      }},
  ];
  for (const victim of victims) victim.make(victim.file);
  const [busyJob, ...ids] = await giveFiles(page, [busy, ...victims.map((victim) => victim.file)], {wait: false});
  for (const victim of victims) victim.change(victim.file);
  // The keyboard on its Cancel when it ends: it stays at the job.
  await page.focus(`#${busyJob} .cancel`);
  checkEqual((await jobView(page, busyJob)).state, "working", "the file ahead is still being compressed");
  await waitForEnd(page, [busyJob, ...ids]);
  checkEqual(await page.evaluate((id) => document.activeElement.closest(".job")?.id ?? document.activeElement.tagName, busyJob),
    busyJob, "a job ended while its Cancel had the keyboard: the keyboard stays at the job");
  for (const [i, victim] of victims.entries()) {
    const view = await jobView(page, ids[i]);
    checkEqual(`${view.state}: ${view.status}`,
      "failed: The file could not be read: it changed or was removed after it was chosen.", victim.what);
    checkEqual(view.downloads, 0, `${victim.what}: nothing to save`);
  }
  fs.rmSync(busy);
}

// ---- The page's policy: its own files only --------------------------------

{
  const foreign = page.seen.requests.filter((url) => !/^(file|blob|data):/.test(url));
  checkEqual(foreign.join(" "), "", "requests beyond the page's own files");
  checkEqual(((await page.evaluate(() => window.cspViolations)) || []).join("; "), "", "policy violations");
  checkEqual(page.seen.errors.join("; "), "", "errors on the page");
  await page.close();
}

// ---- From a static host ----------------------------------------------------

{
  const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png"};
  const server = http.createServer((request, response) => {
    const name = path.join(pageDirectory, path.normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)));
    if (!name.startsWith(pageDirectory) || !fs.existsSync(name) || !fs.statSync(name).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {"Content-Type": types[path.extname(name)] || "application/octet-stream"});
    response.end(fs.readFileSync(name));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const hosted = await openPage(`http://127.0.0.1:${server.address().port}/index.html`);
  const [job] = await giveFiles(hosted, [path.join(archives, "PICTURE.ZEP")]);
  checkBytes((await download(hosted, job)).bytes, fs.readFileSync(fixture("picture.png")), "from a static host: restored");
  checkEqual(((await hosted.evaluate(() => window.cspViolations)) || []).join("; "), "", "from a static host: policy violations");
  checkEqual(hosted.seen.errors.join("; "), "", "from a static host: errors on the page");
  await hosted.close();
  server.close();
}

// ---- The picture for the README ------------------------------------------

{
  const shown = await openPage(pageUrl);
  await giveFiles(shown, [fixture("readme.txt")]);
  const notAnArchive = path.join(work, "LETTER.ZEP");
  fs.copyFileSync(fixture(manifest.damaged.find((d) => d.damage === "plain text").file), notAnArchive);
  await giveFiles(shown, [path.join(archives, "PICTURE.ZEP"), path.join(archives, "TRAILED.ZEP"), notAnArchive]);
  // The refusal's exact line unfolded, as a user opening "Details" sees it.
  await shown.$$eval("#jobs > li:last-child details", (details) => details.forEach((detail) => (detail.open = true)));
  await shown.setViewport({width: 800, height: 600});
  await shown.screenshot({path: options.screenshot, fullPage: true});
  // The same in the dark scheme at 360 px, a phone's width.
  await shown.emulateMediaFeatures([{name: "prefers-color-scheme", value: "dark"}]);
  await shown.setViewport({width: 360, height: 640});
  await shown.screenshot({path: besideScreenshot("dark-narrow"), fullPage: true});
  await shown.close();
}

await browser.close();
if (failures > 0) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
