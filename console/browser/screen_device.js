// The page half of the browser device (browser_device.cpp): the canvas the
// device presents to, the waits it makes, the tone (and its mute), the
// keys it is given, what it tells of the viewer's state and of each key
// wait, the level file in its file system and the end of a run. The
// page's controls (page.js) start runs and hear from them through this.
//
// Each run is a fresh instance of the compiled viewer, started with its
// command line and the file in its in-memory file system, as `duzazida
// NAME` in a terminal. A run that is given up for another one is left
// asleep: its waits never end.
'use strict';
(function () {
  // The quit prompt polls for a key, and so repaints, no more often than
  // this (a key ends a poll at once). Each poll is one timer and the
  // repaint of the cells that changed, nothing more: a poll that waited
  // for an animation frame made chromium run a whole frame for it, and a
  // canvas that follows the document's frames another (together about 1 ms
  // of main-thread time a poll, 1.3% of a core at 10 polls a second).
  const POLL_MS = 100;
  // The audio is suspended this long after the last tone ended, so that an
  // idle page costs the audio thread nothing.
  const AUDIO_IDLE_MS = 1000;
  const WIDTH = 720;
  const HEIGHT = 400;
  const MUTED = 'duzazida-muted';
  const canvas = document.getElementById('screen');
  // Desynchronized: a repaint reaches the display without a frame of the
  // document (the page around the screen does not change with it).
  const screen = canvas.getContext('2d', { alpha: false, desynchronized: true });

  // The run on the screen: { module, ready, wake, hooks }. The module's
  // exports can be called once ready.
  let current = null;
  let audio = null;
  let idleTimer = null;
  let muted = false;
  try {
    muted = localStorage.getItem(MUTED) === '1';
  } catch (_) { /* no storage: not remembered */ }

  // What tests and the benchmark read: presents made and the time of the
  // last, the blink phase drawn, the cells of the running program and the
  // audio's state.
  const probe = {
    presents: 0,
    lastPresentMs: 0,
    blinkShown: true,
    cells() {
      if (!current || !current.ready) return null;
      const address = current.module._PageCells();
      return Array.from(current.module.HEAPU8.subarray(address, address + 4000));
    },
    audioState: () => (audio ? audio.state : 'none'),
  };
  window.duzazidaPage = probe;

  function blankScreen() {
    screen.fillStyle = '#000';
    screen.fillRect(0, 0, WIDTH, HEIGHT);
  }

  // Sound: browsers keep audio locked until the user presses a key or
  // clicks; the viewer's first key wait always comes before its first
  // beep. The context is made when a run starts (making one takes tens of
  // milliseconds, too long to spend on the key that ends the banner's
  // wait), kept suspended while no tone plays and resumed for each tone.
  function prepareAudio() {
    if (audio) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
    audio.suspend();
  }

  function suspendAudioAfter(ms) {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => { if (audio && audio.state === 'running') audio.suspend(); }, ms);
  }

  function devicePage(run) {
    let tone = null; // { oscillator, startTime, stopScheduled }
    // When the last tone ends on the audio clock. A browser may advance
    // that clock in steps of several milliseconds, so that a tone started
    // "now" could begin before the one before it has ended; it starts
    // after it instead, as the speaker plays one tone at a time.
    let lastToneEnd = 0;
    let image = null; // the device's pixels as ImageData, made once
    let lastPoll = 0;
    return {
      present(pixels, x, y, width, height, blinkShown) {
        if (run !== current) return;
        if (!image || image.data.buffer !== pixels.buffer || image.data.byteOffset !== pixels.byteOffset) {
          image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), WIDTH, HEIGHT);
        }
        screen.putImageData(image, 0, 0, x, y, width, height);
        // Kept off the document, which a change would make draw a frame.
        probe.blinkShown = blinkShown;
        probe.presents += 1;
        probe.lastPresentMs = performance.now();
      },
      state(state) {
        if (run === current) run.hooks.state(state);
      },
      keyWait(text, poll, fullScreen) {
        if (run === current) run.hooks.keyWait(text, poll, fullScreen);
      },
      wait(untilMs, poll) {
        return new Promise((resolve) => {
          if (run !== current) return;
          let timer = null;
          const finish = () => {
            clearTimeout(timer);
            if (run.wake === finish) run.wake = null;
            if (run === current) resolve();
          };
          run.wake = finish;
          if (poll) {
            // POLL_MS after the last poll ended.
            const onPoll = () => { lastPoll = performance.now(); finish(); };
            timer = setTimeout(onPoll, Math.max(0, lastPoll + POLL_MS - performance.now()));
          } else if (untilMs >= 0) {
            timer = setTimeout(finish, Math.max(0, untilMs - performance.now()));
          }
        });
      },
      // The tone plays unless muted; either way the page hears that the
      // speaker sounds (beep) until it stops.
      toneOn(frequency) {
        this.toneOff();
        run.hooks.beep(true);
        if (!audio || muted) return;
        clearTimeout(idleTimer);
        if (audio.state === 'suspended') audio.resume();
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.type = 'square';
        oscillator.frequency.value = frequency;
        gain.gain.value = 0.2;
        oscillator.connect(gain).connect(audio.destination);
        const startTime = Math.max(audio.currentTime, lastToneEnd);
        oscillator.start(startTime);
        tone = { oscillator, startTime, stopScheduled: false };
      },
      toneStopAfter(milliseconds) {
        setTimeout(() => run.hooks.beep(false), milliseconds);
        if (!tone) return;
        lastToneEnd = tone.startTime + milliseconds / 1000;
        tone.oscillator.stop(lastToneEnd);
        tone.stopScheduled = true;
        tone.oscillator.onended = () => suspendAudioAfter(AUDIO_IDLE_MS);
      },
      toneOff() {
        run.hooks.beep(false);
        if (!tone) return;
        if (!tone.stopScheduled) {
          tone.oscillator.stop();
          lastToneEnd = audio.currentTime;
          suspendAudioAfter(AUDIO_IDLE_MS);
        }
        tone = null;
      },
      exit(code) {
        finished(run, code);
      },
    };
  }

  // Bytes of the level file kept at a time: what the last read asked for,
  // at least this much, so that memory stays the same at any file size.
  const SLICE_BYTES = 256 * 1024;

  // The level file as a node whose reads come from the source, a slice at
  // a time (level_file_reads.js holds the program while one comes).
  function levelFile(FS, name, source) {
    const node = FS.createFile('/levels', name, {}, true, false);
    let start = 0;
    let bytes = new Uint8Array(0);
    const within = (position, length) => position >= start &&
      Math.min(position + length, source.size) <= start + bytes.length;
    node.levelSource = {
      has: (position, length) => position >= source.size || within(position, length),
      fetch(position, length) {
        const wanted = Math.min(source.size - position, Math.max(length, SLICE_BYTES));
        return source.read(position, wanted).then((data) => {
          start = position;
          bytes = data;
        });
      },
    };
    Object.defineProperty(node, 'usedBytes', { get: () => source.size });
    node.contents = null;
    node.stream_ops = {
      ...node.stream_ops,
      read(stream, buffer, offset, length, position) {
        if (position >= source.size) return 0;
        if (!within(position, length)) throw new FS.ErrnoError(29);
        const count = Math.min(length, source.size - position);
        buffer.set(bytes.subarray(position - start, position - start + count), offset);
        return count;
      },
    };
    return node.levelSource;
  }

  // The bytes a script of the site holds as hex in window[name]: what a
  // page opened from disk, which may fetch nothing, reads in place of a
  // file.
  function bytesFromScript(src, name) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => resolve();
      script.onerror = reject;
      document.head.appendChild(script);
    }).then(() => {
      const hex = window[name];
      const bytes = new Uint8Array(hex.length / 2);
      for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
      return bytes;
    });
  }

  // The viewer's WebAssembly, compiled once for every run: as it streams
  // from the site (and the browser's cache), or on a page opened from disk
  // from duzazida-wasm.js, which only such a page loads.
  let compiled = null;
  function compiledViewer() {
    if (compiled) return compiled;
    if (location.protocol === 'file:') {
      compiled = bytesFromScript('duzazida-wasm.js', 'duzazidaWasm').then((bytes) => WebAssembly.compile(bytes));
    } else {
      const whole = () => fetch('duzazida.wasm').then((response) => response.arrayBuffer())
        .then((data) => WebAssembly.compile(data));
      compiled = WebAssembly.compileStreaming
        ? WebAssembly.compileStreaming(fetch('duzazida.wasm')).catch(whole) : whole();
    }
    compiled.catch(() => { compiled = null; });
    return compiled;
  }

  function finished(run, code, what) {
    if (run !== current) return;
    current = null;
    run.hooks.exit(code, what);
  }

  // Starts the viewer: args its command line, the level file's name in its
  // folder /levels and its source (level_source.js; null: no such file),
  // fetched from firstRead before the program starts (where its first
  // picture reads); hooks { state(state), keyWait(text, poll, fullScreen), beep(on),
  // exit(code, what), error(text) }.
  function start(args, name, source, firstRead, hooks) {
    const run = { module: null, ready: false, wake: null, hooks };
    current = run;
    blankScreen();
    prepareAudio();
    const options = {
      arguments: args,
      screenPage: devicePage(run),
      preRun: [(module) => {
        module.FS.mkdir('/levels');
        module.FS.chdir('/levels');
        if (!source) return;
        const lazy = levelFile(module.FS, name, source);
        module.addRunDependency('level file');
        const done = () => module.removeRunDependency('level file');
        lazy.fetch(Math.min(firstRead, source.size), 1).then(done, done);
      }],
      instantiateWasm(imports, receive) {
        compiledViewer().then((module) => WebAssembly.instantiate(module, imports).then((instance) => {
          if (run === current) receive(instance, module);
        })).catch((error) => finished(run, null, 'the viewer could not be loaded: ' + error.message));
        return {};
      },
      onRuntimeInitialized: () => { run.ready = true; },
      // A return from main: a usage error, before the banner.
      onExit: (code) => finished(run, code),
      print: (text) => console.log(text),
      printErr: (text) => {
        console.error(text);
        if (run === current) hooks.error(text);
      },
      onAbort: (what) => finished(run, null, 'the viewer stopped: ' + what),
    };
    run.module = options;
    createViewer(options);
  }

  // A key as its DOM key value and modifier bits (1 Shift, 2 Ctrl, 4 Alt,
  // 8 Meta, 16 AltGr): whether the viewer took it.
  function sendKey(key, modifiers) {
    const run = current;
    if (!run || !run.ready) return false;
    const module = run.module;
    module.stringToUTF8(key, module._PageKeyText(), 64);
    const taken = module._PageKeyDown(modifiers);
    if (taken === 2 && run.wake) run.wake();
    return taken !== 0;
  }

  // The screen as a PNG, as the export draws it: a Blob of the very bytes
  // duzazida-level render writes for it, or null without a run. The
  // viewer's own encoder makes it, while the viewer waits.
  function stillPicture() {
    const run = current;
    if (!run || !run.ready) return Promise.resolve(null);
    const module = run.module;
    const length = module._PageStillPng();
    if (length === 0) return Promise.reject(new Error(module.UTF8ToString(module._PageStillPngError())));
    const address = module._PageStillPngBytes();
    return Promise.resolve(new Blob([module.HEAPU8.slice(address, address + length)], { type: 'image/png' }));
  }

  // Compiling starts with the page, so that the first run finds it done.
  compiledViewer();

  window.duzazidaDevice = {
    start,
    sendKey,
    stillPicture,
    blankScreen,
    bytesFromScript,
    running: () => current !== null,
    muted: () => muted,
    setMuted(on) {
      muted = on;
      try {
        localStorage.setItem(MUTED, on ? '1' : '0');
      } catch (_) { /* not remembered */ }
    },
  };
})();
