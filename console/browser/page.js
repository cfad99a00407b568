// The page half of the browser device (browser_device.cpp): the
// canvas the device presents to, the waits it makes, the tone, the keys,
// the level file and the end of a run.
//
// Each run is a fresh instance of the compiled viewer, started with the
// file's name as its one argument and the file's bytes in its in-memory
// file system, as `duzazida NAME` in a terminal. A run that is given up for
// another one is left asleep: its waits never end.
'use strict';
(function () {
  // The quit prompt polls for a key, and so repaints, at most once a
  // display frame and no more often than this (a key ends a poll at once).
  // A changed frame costs chromium about 1 ms of main-thread time: at 60
  // repaints a second the waiting prompt took 6% of a core, at 12.5 up to
  // 1.8%, at 10 about 1.3%, safely within the 2% it may cost.
  const POLL_MS = 100;
  const WIDTH = 720;
  const HEIGHT = 400;
  const canvas = document.getElementById('screen');
  const screen = canvas.getContext('2d', { alpha: false });
  const status = document.getElementById('status');
  const picker = document.getElementById('file');
  const hint = document.getElementById('hint');

  // The run on the screen: { module, ready, wake }. The module's exports
  // can be called once ready (its runtime is up).
  let current = null;
  let audio = null;

  // What tests and the benchmark read: presents made and the time of the
  // last, the blink phase drawn, and the cells of the running program.
  const probe = {
    presents: 0,
    lastPresentMs: 0,
    cells() {
      if (!current || !current.ready) return null;
      const address = current.module._PageCells();
      return Array.from(current.module.HEAPU8.subarray(address, address + 4000));
    },
  };
  window.duzazidaPage = probe;

  function blankScreen() {
    screen.fillStyle = '#000';
    screen.fillRect(0, 0, WIDTH, HEIGHT);
  }

  // The canvas at the largest whole multiple of 720x400 device pixels
  // that fits below the header.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const main = canvas.parentElement;
    const scale = Math.max(1, Math.floor(Math.min(main.clientWidth * ratio / WIDTH, main.clientHeight * ratio / HEIGHT)));
    canvas.style.width = (WIDTH * scale / ratio) + 'px';
    canvas.style.height = (HEIGHT * scale / ratio) + 'px';
  }

  // Browsers keep audio locked until the user presses a key or clicks;
  // the viewer's first key wait always comes before its first beep. The
  // context is made when a run starts (making one takes tens of
  // milliseconds, too long to spend on the key that ends the banner's
  // wait) and resumed at the first key press or click.
  function prepareAudio() {
    if (audio) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (Context) audio = new Context();
  }

  function unlockAudio() {
    if (audio && audio.state === 'suspended') audio.resume();
  }

  function devicePage(run) {
    let tone = null; // { oscillator, startTime, stopScheduled }
    let image = null; // the device's pixels as ImageData, made once
    let lastPoll = 0;
    return {
      present(pixels, x, y, width, height, blinkShown) {
        if (run !== current) return;
        if (!image || image.data.buffer !== pixels.buffer || image.data.byteOffset !== pixels.byteOffset) {
          image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), WIDTH, HEIGHT);
        }
        screen.putImageData(image, 0, 0, x, y, width, height);
        const phase = blinkShown ? 'shown' : 'hidden';
        if (canvas.dataset.blink !== phase) canvas.dataset.blink = phase; // a style change only when it changes
        probe.presents += 1;
        probe.lastPresentMs = performance.now();
      },
      wait(untilMs, poll) {
        return new Promise((resolve) => {
          if (run !== current) return;
          let timer = null;
          let frame = null;
          const finish = () => {
            clearTimeout(timer);
            if (frame !== null) cancelAnimationFrame(frame);
            if (run.wake === finish) run.wake = null;
            if (run === current) resolve();
          };
          run.wake = finish;
          if (poll) {
            // The next display frame, once POLL_MS have passed since the
            // last poll ended; without frames (a hidden page), a timer.
            const now = performance.now();
            const due = lastPoll + POLL_MS - now;
            const onFrame = () => { lastPoll = performance.now(); finish(); };
            const later = () => {
              if (document.visibilityState === 'hidden') timer = setTimeout(onFrame, POLL_MS);
              else frame = requestAnimationFrame(onFrame);
            };
            if (due > 2) timer = setTimeout(later, due - 2);
            else later();
          } else if (untilMs >= 0) {
            timer = setTimeout(finish, Math.max(0, untilMs - performance.now()));
          }
        });
      },
      toneOn(frequency) {
        this.toneOff();
        if (!audio) return;
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.type = 'square';
        oscillator.frequency.value = frequency;
        gain.gain.value = 0.2;
        oscillator.connect(gain).connect(audio.destination);
        const startTime = audio.currentTime;
        oscillator.start(startTime);
        tone = { oscillator, startTime, stopScheduled: false };
      },
      toneStopAfter(milliseconds) {
        if (!tone) return;
        tone.oscillator.stop(tone.startTime + milliseconds / 1000);
        tone.stopScheduled = true;
      },
      toneOff() {
        if (!tone) return;
        if (!tone.stopScheduled) tone.oscillator.stop();
        tone = null;
      },
      exit(code) {
        if (run !== current) return;
        current = null;
        status.textContent = 'exit status ' + code;
        hint.textContent = 'open another file to start again';
      },
    };
  }

  // A name for the in-memory file system and the command line: one path
  // component, as a picker or the last part of a URL gives it.
  function levelName(name) {
    const cleaned = String(name).replace(/[\/\0]/g, '_');
    return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'level' : cleaned;
  }

  // The command line for a file of that name. The program answers an
  // argument of exactly --help or --version with text on standard output
  // (the console here, not the screen) instead of opening a file: such a
  // file is named by its path, as `duzazida ./--help` names it.
  function commandLine(name) {
    return name === '--help' || name === '--version' ? ['./' + name] : [name];
  }

  // Starts the viewer on the bytes (null: no such file) under the name.
  function start(name, bytes) {
    const run = { module: null, ready: false, wake: null };
    current = run;
    status.textContent = '';
    hint.textContent = 'or drop one on the page';
    blankScreen();
    canvas.focus();
    prepareAudio();
    const options = {
      arguments: commandLine(name),
      screenPage: devicePage(run),
      preRun: [(module) => {
        module.FS.mkdir('/levels');
        module.FS.chdir('/levels');
        if (bytes) module.FS.writeFile(name, bytes);
      }],
      onRuntimeInitialized: () => { run.ready = true; },
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
      onAbort: (what) => {
        if (run !== current) return;
        current = null;
        status.textContent = 'the viewer stopped: ' + what;
      },
    };
    run.module = options;
    createViewer(options);
  }

  function openFile(file) {
    if (!file) return;
    file.arrayBuffer().then((data) => start(levelName(file.name), new Uint8Array(data)),
      () => start(levelName(file.name), null));
  }

  // ?file=URL: a level file on this same site.
  function openAddress() {
    const wanted = new URLSearchParams(location.search).get('file');
    if (wanted === null) return;
    let url;
    try {
      url = new URL(wanted, location.href);
    } catch (_) {
      status.textContent = 'not a usable address: ' + wanted;
      return;
    }
    if (url.origin !== location.origin || location.protocol === 'file:') {
      status.textContent = 'only a file of this site can be named in the address';
      return;
    }
    let name = url.pathname.split('/').pop();
    try { name = decodeURIComponent(name); } catch (_) { /* keep it as written */ }
    name = levelName(name);
    fetch(url, { credentials: 'same-origin' })
      .then((response) => (response.ok ? response.arrayBuffer() : null))
      .then((data) => start(name, data ? new Uint8Array(data) : null), () => start(name, null));
  }

  canvas.addEventListener('keydown', (event) => {
    unlockAudio();
    const run = current;
    if (!run || !run.ready || event.isComposing) return;
    const module = run.module;
    module.stringToUTF8(event.key, module._PageKeyText(), 64);
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.metaKey ? 8 : 0) | (event.getModifierState && event.getModifierState('AltGraph') ? 16 : 0);
    const taken = module._PageKeyDown(modifiers);
    if (taken === 0) return;
    event.preventDefault();
    if (taken === 2 && run.wake) run.wake();
  });
  window.addEventListener('pointerdown', unlockAudio);
  window.addEventListener('keydown', unlockAudio);
  canvas.addEventListener('pointerdown', () => canvas.focus());

  picker.addEventListener('change', () => {
    openFile(picker.files[0]);
    picker.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    openFile(event.dataTransfer.files[0]);
  });

  window.addEventListener('resize', fit);
  fit();
  blankScreen();
  openAddress();
})();
