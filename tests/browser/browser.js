// Starts the browsers the tests drive, without downloading any: Debian's
// chromium through playwright-core (CHROMIUM if set, else the first
// chromium on PATH), and Debian's firefox-esr through puppeteer-core over
// WebDriver BiDi (FIREFOX if set, else /usr/bin/firefox-esr). The Firefox
// pages are given the few methods of playwright's pages that the tests
// use, so that one test runs in either engine.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function requireDriver(name) {
  try {
    return require(name);
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    throw new Error(`${name} is not installed in tests/browser: run scripts/browser-deps.sh`);
  }
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (_) { /* not here */ }
    }
  }
  return null;
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const found = findOnPath(['chromium', 'chromium-browser']);
  if (!found) throw new Error('no chromium on PATH; set CHROMIUM to its path');
  return found;
}

// extraArgs: further command-line switches, such as the autoplay policy.
async function launchBrowser(extraArgs = []) {
  const { chromium } = requireDriver('playwright-core');
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...extraArgs,
    ],
  });
}

// Chromium with a profile of its own on disk, as a person's browser is
// (not incognito): for what only such a profile offers, installing pages.
// Resolves to a playwright context; its close() removes the profile.
async function launchProfile() {
  const { chromium } = requireDriver('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duzazida-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

// A puppeteer page with playwright's spelling of what the tests call.
function playwrightPage(page) {
  const pressOne = async (combination) => {
    const parts = combination.split('+');
    const key = parts.pop();
    for (const modifier of parts) await page.keyboard.down(modifier);
    await page.keyboard.press(key === 'Space' ? ' ' : key);
    for (const modifier of parts.reverse()) await page.keyboard.up(modifier);
  };
  return {
    goto: (url) => page.goto(url),
    url: () => page.url(),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitForFunction: (fn, arg, options = {}) =>
      page.waitForFunction(fn, { timeout: options.timeout || 30000, polling: options.polling || 'raf' }, arg),
    waitForTimeout: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    textContent: (selector) => page.$eval(selector, (element) => element.textContent),
    getAttribute: (selector, name) => page.$eval(selector, (element, n) => element.getAttribute(n), name),
    focus: (selector) => page.focus(selector),
    click: (selector) => page.click(selector),
    setViewportSize: (size) => page.setViewport(size),
    keyboard: { press: pressOne },
    on: (event, handler) => page.on(event, handler),
  };
}

// A private PulseAudio server with a null sink, for a browser that plays
// its Web Audio only through a sound server (Firefox: without one its
// audio clock never starts). Resolves to { address, stop() }.
async function startSoundServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'duzazida-sound-'));
  const socket = path.join(dir, 'native');
  fs.writeFileSync(path.join(dir, 'server.pa'), [
    'load-module module-null-sink sink_name=test rate=44100',
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    'set-default-sink test', '',
  ].join('\n'));
  const server = childProcess.spawn('pulseaudio',
    ['-n', '-F', path.join(dir, 'server.pa'), '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit'],
    { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir }, stdio: 'ignore' });
  const failed = new Promise((_, reject) => server.on('error', (error) =>
    reject(new Error(`pulseaudio did not start (${error.message}): run scripts/browser-deps.sh`))));
  // Removes the folder once the server has gone, which may write into it
  // until then.
  const exited = new Promise((resolve) => { server.on('exit', resolve); server.on('error', resolve); });
  const stop = async () => {
    server.kill();
    await exited;
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };
  for (let tries = 0; tries < 100 && !fs.existsSync(socket); tries++) {
    await Promise.race([new Promise((resolve) => setTimeout(resolve, 50)), failed]);
  }
  if (!fs.existsSync(socket)) {
    await stop();
    throw new Error('pulseaudio made no socket within 5 s');
  }
  return { address: 'unix:' + socket, stop };
}

// Firefox, as a playwright browser to the tests: newContext() gives a
// fresh page with its init scripts; prefs are Firefox preferences. It
// plays its sound into a private sound server of its own.
async function launchFirefox(prefs = {}) {
  const puppeteer = requireDriver('puppeteer-core');
  const sound = await startSoundServer();
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      extraPrefsFirefox: prefs,
      env: { ...process.env, PULSE_SERVER: sound.address },
    });
  } catch (error) {
    await sound.stop();
    throw error;
  }
  return {
    async newContext(options = {}) {
      const page = await browser.newPage();
      if (options.viewport) {
        await page.setViewport({ ...options.viewport, deviceScaleFactor: options.deviceScaleFactor || 1,
          hasTouch: options.hasTouch || false, isMobile: options.isMobile || false });
      }
      return {
        addInitScript: (fn) => page.evaluateOnNewDocument(fn),
        newPage: async () => playwrightPage(page),
        close: () => page.close(),
      };
    },
    close: async () => {
      await browser.close();
      await sound.stop();
    },
  };
}

// The resident memory of all of chromium's renderer processes, in MiB.
async function rendererMemoryMiB(browser) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  let kib = 0;
  for (const process of processInfo.filter((p) => p.type === 'renderer')) {
    const status = require('fs').readFileSync(`/proc/${process.id}/status`, 'utf8');
    kib += Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  }
  await session.detach();
  return kib / 1024;
}

module.exports = { findChromium, launchBrowser, launchFirefox, launchProfile, rendererMemoryMiB };
