// SPDX-License-Identifier: MIT
// The page: takes the files chosen or dropped, hands them one at a time to
// the worker (libzep in WebAssembly), shows each one's progress, and offers
// what comes back as a download. Names follow the programs: zep-up's
// BASENAME.zep for an archive (the engine forms it); for a restore, the
// archive's name without .zep (as zep -d gives it) and a guess of the kind
// from the first bytes. Either name can be changed before saving.
"use strict";

(() => {
  const ARCHIVE_SUFFIX = /\.zep$/i;

  // Well-known signatures at the start of a file; plain text is told from
  // the bytes as a whole (see looksLikeText).
  const KINDS = [
    {kind: "PNG image", extension: "png", signatures: [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]]},
    {kind: "JPEG image", extension: "jpg", signatures: [[0xff, 0xd8, 0xff]]},
    {kind: "GIF image", extension: "gif", signatures: [bytesOf("GIF87a"), bytesOf("GIF89a")]},
    {kind: "PDF document", extension: "pdf", signatures: [bytesOf("%PDF-")]},
    {kind: "ZIP archive", extension: "zip", signatures: [bytesOf("PK\x03\x04"), bytesOf("PK\x05\x06"), bytesOf("PK\x07\x08")]},
    {kind: "DOS or Windows program", extension: "exe", signatures: [bytesOf("MZ")]},
  ];
  const TEXT_KIND = {kind: "plain text", extension: "txt"};

  function bytesOf(text) {
    return Array.from(text, (character) => character.charCodeAt(0));
  }

  function startsWith(head, signature) {
    return head.length >= signature.length && signature.every((byte, i) => head[i] === byte);
  }

  // Text: valid UTF-8 (a character cut at the end of the sample is fine)
  // with no control characters but tab, line feed, form feed, carriage
  // return and the DOS end-of-file mark.
  function looksLikeText(head) {
    if (head.length === 0) return false;
    for (const byte of head) {
      if (byte < 0x20 && byte !== 0x09 && byte !== 0x0a && byte !== 0x0c && byte !== 0x0d && byte !== 0x1a) return false;
      if (byte === 0x7f) return false;
    }
    try {
      new TextDecoder("utf-8", {fatal: true}).decode(head, {stream: true});
      return true;
    } catch {
      return false;
    }
  }

  function guessKind(head) {
    return KINDS.find(({signatures}) => signatures.some((signature) => startsWith(head, signature))) ||
      (looksLikeText(head) ? TEXT_KIND : null);
  }

  // The archive's name offered: zep-up's (the engine forms it by the
  // programs' rule), unless that is the file's own name ("Compress every
  // file" on README.zep) or has no base (".bashrc"): then zep's, the whole
  // name and ".zep".
  function offeredArchiveName(inputName, zepUpName) {
    if (!zepUpName || zepUpName === ".zep" || zepUpName.toUpperCase() === inputName.toUpperCase()) return `${inputName}.zep`;
    return zepUpName;
  }

  // The restored file's name: the archive's without its suffix, in any case
  // (README.ZEP gives README), then the guessed kind's extension unless the
  // name has one already, in the case of the name's letters.
  function restoredNameFor(archiveName, kind) {
    const base = ARCHIVE_SUFFIX.test(archiveName) && archiveName.length > 4 ? archiveName.slice(0, -4) : archiveName;
    if (!kind || base.includes(".")) return base;
    const upperOnly = /[A-Z]/.test(base) && !/[a-z]/.test(base);
    return base + "." + (upperOnly ? kind.extension.toUpperCase() : kind.extension);
  }

  // zep-up's figure: 100 - archive x 100 / input, the division cut toward
  // zero as its integers do.
  function compressionPercent(archiveBytes, inputBytes) {
    return 100 - Math.trunc((archiveBytes * 100) / inputBytes);
  }

  const numberFormat = new Intl.NumberFormat("en");
  const formatBytes = (bytes) => numberFormat.format(bytes);
  const countOf = (bytes) => (bytes === 1 ? "1 byte" : `${formatBytes(bytes)} bytes`);

  // What a fault means, in the words of someone who has never read the
  // format, by the kind the engine gives it; the library's exact line
  // follows as the detail. `size` is the file's length when it was chosen.
  const PLAIN_FAULTS = {
    "short": (size) => (size === 0 ? "The file is empty: there is nothing to restore." :
      `This is not a ZeP archive, or it was cut short: at ${countOf(size)} it is shorter than any archive.`),
    "not-archive": () => "This is not a ZeP archive, or its beginning is damaged.",
    "damaged": () => "This archive is damaged: its codes do not fit its tree, so nothing was restored.",
    "cut-off": () => "This archive is incomplete: it ends before the last of its bytes.",
    "too-long": (size) => `Files over 2 GiB cannot be compressed: this one has ${formatBytes(size)} bytes, ` +
      `and ${formatBytes(engine.maxInputBytes)} is the most.`,
    "empty": () => "The file is empty: there is nothing to compress.",
    "too-deep": () => "This file cannot be compressed: its bytes would need codes longer than an archive can hold.",
    "unreadable": () => "The file could not be read: it changed or was removed after it was chosen.",
    "cancelled": () => "Stopped",
    "no-memory": () => "The browser gave the page too little memory for this file.",
    "internal": () => "The page's engine failed on this file.",
  };

  function plainFault(fault, size) {
    return (PLAIN_FAULTS[engine.faultKinds[fault]] || PLAIN_FAULTS.internal)(size);
  }

  // ---- The worker ------------------------------------------------------

  // The worker is made of the module's text and the worker function's, so
  // that the page needs no request a file:// page may not make. Either
  // script may have failed to load: the page then says so instead of
  // waiting for an engine that never comes.
  const engineLoaded = typeof zepEngine === "function" && typeof zepWorkerMain === "function";
  const workerUrl = engineLoaded ? URL.createObjectURL(new Blob(
    [`const createZepModule = (${zepEngine.toString()})();\n(${zepWorkerMain.toString()})(self, createZepModule);\n`],
    {type: "text/javascript"})) : null;

  const engine = {worker: null, ready: null, helpers: [], failure: null, faults: [], faultKinds: [], generalFault: "",
    cancelledFault: 0, tooLongFault: 0, maxInputBytes: 0};

  function startWorker() {
    if (!workerUrl) return Promise.reject(new Error("zep-engine.js or zep-worker.js did not load"));
    let worker;
    try {
      worker = new Worker(workerUrl);
    } catch (error) {
      return Promise.reject(error);
    }
    engine.worker = worker;
    engine.ready = new Promise((resolve, reject) => {
      worker.onmessage = (event) => {
        if (event.data.kind === "broken") reject(new Error(event.data.reason));
        if (event.data.kind !== "ready") return;
        Object.assign(engine, event.data);
        resolve();
      };
      worker.onerror = (event) => {
        event.preventDefault();
        reject(new Error(event.message || "the worker did not start"));
      };
    });
    return engine.ready;
  }

  function stopWorker() {
    if (engine.worker) engine.worker.terminate();
    for (const helper of engine.helpers.splice(0)) helper.terminate();
    engine.worker = null;
    engine.ready = null;
  }

  // Helpers the worker asks for, to compress a file in slices: workers of
  // the same script, each handed to it as a channel once its engine is
  // ready (a worker of a page from file:// may not start workers itself).
  // One that does not start is done without; they go when the worker goes.
  async function giveHelpers(worker, count) {
    const ready = await Promise.all(Array.from({length: count}, () => new Promise((resolve) => {
      let helper;
      try {
        helper = new Worker(workerUrl);
      } catch {
        resolve(null);
        return;
      }
      const fail = () => (helper.terminate(), resolve(null));
      helper.onmessage = (event) => (event.data.kind === "ready" ? resolve(helper) : event.data.kind === "broken" && fail());
      helper.onerror = (event) => (event.preventDefault(), fail());
    })));
    const ports = [];
    for (const helper of ready.filter(Boolean)) {
      if (engine.worker !== worker) {
        helper.terminate();
        continue;
      }
      // A helper that fails leaves its worker waiting for it: the job
      // fails as one whose worker failed, and the next file gets new ones.
      const failed = (reason) => {
        if (engine.worker !== worker) return;
        const job = current;
        stopWorker();
        if (job) failJob(job, PLAIN_FAULTS.internal(), reason);
      };
      helper.onmessage = (event) => event.data.kind === "broken" && failed(event.data.reason);
      helper.onerror = (event) => (event.preventDefault(), failed(event.message));
      const channel = new MessageChannel();
      helper.postMessage({run: "serve", port: channel.port2}, [channel.port2]);
      engine.helpers.push(helper);
      ports.push(channel.port1);
    }
    if (engine.worker === worker) worker.postMessage({run: "helpers", ports}, ports);
  }

  // ---- Jobs --------------------------------------------------------------

  const jobsList = document.getElementById("jobs");
  const jobsTitle = document.getElementById("jobs-title");
  const noJobs = document.getElementById("no-jobs");
  const clearButton = document.getElementById("clear");
  clearButton.addEventListener("click", clearFinished);
  const saveAllButton = document.getElementById("save-all");
  saveAllButton.addEventListener("click", saveAll);
  const jobs = new Set();
  const engineLine = document.getElementById("engine");
  // Shown only with scripts on; without, the page's <noscript> says why.
  for (const part of document.querySelectorAll("[data-needs-script]")) part.hidden = false;
  const queue = [];
  let current = null;
  let jobCount = 0;

  function element(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (name === "text") node.textContent = value;
      else node.setAttribute(name, value);
    }
    node.append(...children);
    return node;
  }

  function chosenMode() {
    return document.querySelector('input[name="mode"]:checked').value;
  }

  function addJob(file) {
    const mode = chosenMode();
    const kind = mode === "auto" ? (ARCHIVE_SUFFIX.test(file.name) ? "restore" : "compress") : mode;
    const id = `job-${++jobCount}`;
    const title = element("h3", {id: `${id}-title`, text: `${kind === "restore" ? "Restore" : "Compress"} ${file.name}`});
    const bar = element("progress", {"aria-labelledby": `${id}-title`, max: "1", value: "0"});
    const status = element("p", {class: "status", role: "status", text: "Waiting"});
    const cancel = element("button", {type: "button", class: "cancel", text: "Cancel", "aria-describedby": `${id}-title`});
    const remove = element("button", {type: "button", class: "remove", text: "Remove", "aria-describedby": `${id}-title`});
    const figuresLine = element("p", {class: "progress-figures"});
    const result = element("div", {class: "result"});
    const actions = element("div", {class: "actions"}, cancel);
    const item = element("li", {id, class: "job", "data-kind": kind, "data-state": "waiting"}, title, bar, status,
      figuresLine, result, actions);
    // The file as chosen: read again later, a file changed or removed
    // meanwhile is told from it rather than read as another, or as empty.
    const job = {given: performance.now(), file, size: file.size, lastModified: file.lastModified, kind, item, bar, status, figuresLine, cancel,
      remove, result, actions, saveRow: null, saveName: null, output: null, urls: new Set()};
    cancel.addEventListener("click", () => cancelJob(job));
    remove.addEventListener("click", () => removeJob(job));
    jobsList.append(item);
    jobs.add(job);
    noJobs.hidden = true;
    queue.push(job);
    runNext();
  }

  // A plain sentence first; the exact line (the library's, or the
  // browser's) after it, folded, for whoever reports or searches it.
  function detailFor(exact) {
    return element("details", {class: "detail"}, element("summary", {text: "Details"}),
      element("p", {class: "exact", text: exact}));
  }

  function setState(job, state, text, exact = null) {
    job.item.dataset.state = state;
    job.status.textContent = text;
    job.detail?.remove();
    job.detail = exact ? detailFor(exact) : null;
    if (job.detail) job.status.after(job.detail);
  }

  function faultJob(job, fault, reason = null) {
    failJob(job, plainFault(fault, job.size), reason || engine.faults[fault] || engine.generalFault);
  }

  function failJob(job, text, exact = null) {
    job.bar.remove();
    setState(job, "failed", text, exact);
    endJob(job);
  }

  // The engine did not load or start: said once on the status line, and
  // every file waiting for it fails with it rather than wait for good.
  function engineFailed(reason) {
    if (!engine.failure) {
      engine.failure = {
        text: workerUrl ? "The page's engine could not start in this browser: no file can be restored or compressed." :
          "The page's engine did not load: no file can be restored or compressed. Reload the page; if it stays so, its files are incomplete.",
        exact: reason,
      };
      stopWorker();
      engineLine.replaceChildren(element("p", {class: "failed", text: engine.failure.text}), detailFor(reason));
    }
    const waiting = queue.splice(0);
    if (current) waiting.unshift(current);
    current = null;
    for (const job of waiting) {
      job.bar.remove();
      setState(job, "failed", "Not done: the page's engine could not start.", engine.failure.exact);
      closeJob(job);
    }
  }

  const ENDED = ["finished", "failed", "cancelled"];

  // A job done with, one way or another: its Cancel goes, Remove comes, and
  // the keyboard's place stays with the job when it was on Cancel.
  function closeJob(job) {
    const hadFocus = document.activeElement === job.cancel;
    job.cancel.remove();
    job.figuresLine.remove();
    if (job.saveRow) {
      job.saveRow.append(job.remove);
      job.actions.remove();
    } else {
      job.actions.append(job.remove);
    }
    if (hadFocus) focusOn(job.status);
    showClear();
  }

  function endJob(job) {
    closeJob(job);
    if (current === job) current = null;
    runNext();
  }

  function focusOn(node) {
    node.tabIndex = -1;
    node.focus();
  }

  function cancelJob(job) {
    const waiting = queue.indexOf(job);
    if (waiting >= 0) queue.splice(waiting, 1);
    if (current === job) stopWorker();
    job.bar.remove();
    setState(job, "cancelled", engine.faults[engine.cancelledFault] || "Stopped");
    // The button goes; the keyboard's place stays with the job.
    focusOn(job.status);
    endJob(job);
  }

  // A job removed lets go of its output: the links made to it are revoked
  // and nothing keeps the bytes.
  function removeJob(job) {
    const next = job.item.nextElementSibling || job.item.previousElementSibling;
    const hadFocus = job.item.contains(document.activeElement);
    for (const url of job.urls) URL.revokeObjectURL(url);
    job.urls.clear();
    job.output = null;
    job.item.remove();
    jobs.delete(job);
    noJobs.hidden = jobs.size > 0;
    showClear();
    if (hadFocus) focusOn(next ? next.querySelector(".status") : jobsTitle);
  }

  function clearFinished() {
    const hadFocus = document.activeElement === clearButton;
    for (const job of [...jobs]) if (ENDED.includes(job.item.dataset.state)) removeJob(job);
    if (hadFocus) focusOn(jobsTitle);
    // The workers' memory never shrinks, and the helpers' holds the slices
    // and chunks they last did: with nothing left to do they go, and their
    // memory with them; the next file starts new ones.
    if (!current && queue.length === 0 && engine.helpers.length > 0) stopWorker();
  }

  function showClear() {
    clearButton.hidden = ![...jobs].some((job) => ENDED.includes(job.item.dataset.state));
    saveAllButton.hidden = savable().length < 2;
  }

  function savable() {
    return [...jobs].filter((job) => job.output && job.saveName());
  }

  // The browser takes one download at a time from a page: the saves are
  // paced, as a user's clicks would be.
  const SAVE_ALL_PACE_MS = 300;

  async function saveAll() {
    for (const [i, job] of savable().entries()) {
      if (i > 0) await new Promise((resolve) => setTimeout(resolve, SAVE_ALL_PACE_MS));
      if (job.output && job.saveName()) save(job, job.saveName());
    }
  }

  async function runNext() {
    if (current || queue.length === 0) return;
    if (engine.failure) {
      engineFailed(engine.failure.exact);
      return;
    }
    const job = queue.shift();
    current = job;
    try {
      await (engine.ready || startWorker());
    } catch (error) {
      engineFailed(String(error.message || error));
      return;
    }
    if (current !== job) return;
    if (job.kind === "compress" && job.size > engine.maxInputBytes) {
      faultJob(job, engine.tooLongFault);
      return;
    }
    setState(job, "working", job.kind === "restore" ? "Restoring" : "Compressing");
    job.started = performance.now();
    engine.worker.onmessage = (event) => {
      if (current !== job) return;
      const answer = event.data;
      if (answer.kind === "progress") {
        showProgress(job, answer.done, answer.total);
      } else if (answer.kind === "helpers") {
        giveHelpers(engine.worker, answer.count);
      } else if (answer.kind === "finished" || answer.kind === "failed") {
        // A worker whose memory grew for a large file goes, and its memory
        // with it; the next file gets a new one.
        if (answer.heapGrown) stopWorker();
        if (answer.kind === "finished") finish(job, answer);
        else faultJob(job, answer.fault, answer.reason);
      }
    };
    // A fault the worker's script did not catch ends its run; the next file
    // gets a new worker.
    engine.worker.onerror = (event) => {
      event.preventDefault();
      if (current !== job) return;
      stopWorker();
      failJob(job, PLAIN_FAULTS.internal(), event.message);
    };
    engine.worker.postMessage({run: job.kind, file: job.file, size: job.size, lastModified: job.lastModified});
  }

  // The bar, and beside it the share done, the speed in MB/s of the file's
  // bytes, and the time left once there is enough to tell it from.
  function showProgress(job, done, total) {
    job.bar.max = total;
    job.bar.value = done;
    // The worker tells progress a few times a second at most: the figures
    // follow each time, and so always match the bar.
    const now = performance.now();
    const share = total > 0 ? done / total : 0;
    const seconds = (now - job.started) / 1000;
    const parts = [`${Math.floor(share * 100)} %`];
    if (seconds > 0.05) {
      parts.push(`${megabytesPerSecond(share * job.size, seconds).toFixed(1)} MB/s`);
      const left = (seconds * (1 - share)) / share;
      if (share > 0.02 && share < 1) parts.push(left < 1 ? "less than a second left" : `about ${Math.ceil(left)} s left`);
    }
    job.figuresLine.textContent = parts.join(" \u00b7 ");
  }

  function megabytesPerSecond(bytes, seconds) {
    return seconds > 0 ? bytes / (1024 * 1024) / seconds : 0;
  }

  function finish(job, answer) {
    job.output = answer.output;
    job.bar.remove();
    const inputBytes = job.size;
    // The worker's time from the first piece read to the last byte handed
    // back: in a browser, reading the file is part of the work.
    job.item.dataset.seconds = String(answer.seconds);
    // The workers that did it: several where the cores allowed.
    job.item.dataset.workers = String(answer.workers);
    // From the file given to Save offered, as a user waits for it.
    job.item.dataset.elapsed = String(performance.now() - job.given);
    // MB/s of the original's bytes, as the native figures count them; below
    // a megabyte the time is mostly the start of the work.
    const originalBytes = job.kind === "compress" ? inputBytes : answer.outputBytes;
    const speed = originalBytes >= 1024 * 1024 ?
      ` (${megabytesPerSecond(originalBytes, answer.seconds).toFixed(1)} MB/s)` : "";
    if (job.kind === "compress") {
      const name = offeredArchiveName(job.file.name, answer.archiveName);
      setState(job, "finished", `Compressed in ${answer.seconds.toFixed(2)} s${speed}`);
      job.result.append(
        // zep-up's three figures, on one line where there is room.
        element("dl", {class: "figures"},
          element("div", {}, element("dt", {text: "Before:"}), element("dd", {text: `${formatBytes(inputBytes)} bytes`})),
          element("div", {}, element("dt", {text: "After:"}),
            element("dd", {text: `${formatBytes(answer.outputBytes)} bytes`})),
          element("div", {}, element("dt", {text: "Overall Compression:"}),
            element("dd", {class: "percent", text: `${compressionPercent(answer.outputBytes, inputBytes)}%`}))),
        ...(answer.outputBytes > inputBytes ? [element("p", {class: "larger",
          text: `The archive is ${countOf(answer.outputBytes - inputBytes)} larger than the file: ` +
            "this file does not compress."})] : []),
        ...nameField(job, name));
    } else {
      const kind = guessKind(answer.head);
      const archives = answer.archives === 1 ? "" : ` from ${answer.archives} archives`;
      setState(job, "finished",
        `Restored ${formatBytes(answer.outputBytes)} bytes${archives} in ${answer.seconds.toFixed(2)} s${speed}`);
      // Nothing in an archive marks its end but its codes: bytes left after
      // them are far more often damage than padding, and the bytes restored
      // may then be wrong. Said beside Save, with zep -d's own line folded.
      const warning = answer.trailingBytes > 0 ? trailingWarning(answer.trailingBytes) : null;
      job.result.append(
        element("p", {class: "kind", text: kind ? `Looks like: ${kind.kind}` : "Kind of file: not recognised"}),
        ...(warning ? [warning] : []), ...nameField(job, restoredNameFor(job.file.name, kind)));
    }
    endJob(job);
  }

  // The name to save under, offered and editable, and Save: Enter in the
  // field saves too. An emptied field is refused in words, not replaced.
  function nameField(job, offered) {
    const nameId = `${job.item.id}-name`;
    const refusalId = `${job.item.id}-refusal`;
    const nameInput = element("input", {id: nameId, type: "text", class: "name", spellcheck: "false", autocomplete: "off"});
    nameInput.value = offered;
    const saveButton = element("button", {type: "button", class: "download", text: "Save",
      "aria-describedby": `${job.item.id}-title`});
    const refusal = element("p", {id: refusalId, class: "refusal", role: "alert", hidden: ""});
    const chosenName = () => nameInput.value.trim();
    nameInput.addEventListener("input", () => {
      const empty = chosenName() === "";
      refusal.hidden = !empty;
      refusal.textContent = empty ? "Type a name to save under." : "";
      for (const [attribute, value] of [["aria-invalid", "true"], ["aria-describedby", refusalId]]) {
        if (empty) nameInput.setAttribute(attribute, value);
        else nameInput.removeAttribute(attribute);
      }
    });
    saveButton.addEventListener("click", () => {
      if (chosenName() !== "") save(job, chosenName());
      else nameInput.focus();
    });
    nameInput.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      saveButton.click();
    });
    job.saveName = () => (chosenName() !== "" ? chosenName() : null);
    // Remove joins this row when the job ends: a finished job is one line.
    job.saveRow = element("div", {class: "save-row"}, element("label", {for: nameId, text: "Save as"}), nameInput,
      saveButton);
    return [job.saveRow, refusal];
  }

  function trailingWarning(trailingBytes) {
    const bytes = trailingBytes === 1 ? "1 byte" : `${formatBytes(trailingBytes)} bytes`;
    return element("div", {class: "warning", role: "note"},
      element("p", {class: "plain", text: `The codes ended ${bytes} before the file did: the archive may be damaged; ` +
        "the restored bytes may be wrong."}),
      detailFor(`decompression OK, ${trailingBytes} trailing byte${trailingBytes > 1 ? "s" : ""} ignored`));
  }

  // How long a link made for one click lives: the browser takes hold of the
  // bytes when the download starts.
  const LINK_LIFETIME_MS = 10000;

  // Saves the job's output under `name` through a link made for this click
  // alone, revoked soon after, or at once when the job is removed.
  function save(job, name) {
    if (!job.output) return;
    const url = URL.createObjectURL(job.output);
    job.urls.add(url);
    element("a", {href: url, download: name}).click();
    setTimeout(() => {
      URL.revokeObjectURL(url);
      job.urls.delete(url);
    }, LINK_LIFETIME_MS);
  }

  // ---- Choosing and dropping -------------------------------------------

  const input = document.getElementById("files");
  input.addEventListener("change", () => {
    for (const file of input.files) addJob(file);
    input.value = "";
  });

  // Files dropped anywhere on the page are taken; the drop zone shows it
  // while they are dragged over.
  const drop = document.getElementById("drop");
  const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes("Files");
  document.addEventListener("dragover", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    drop.classList.add("over");
  });
  document.addEventListener("dragleave", (event) => {
    if (!event.relatedTarget) drop.classList.remove("over");
  });
  document.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    drop.classList.remove("over");
    for (const file of event.dataTransfer.files) addJob(file);
  });

  startWorker().then(
    () => engineLine.replaceChildren(element("p", {text: `Ready: libzep ${engine.version} in WebAssembly, one thread.`})),
    (error) => engineFailed(String(error.message || error)));
})();
