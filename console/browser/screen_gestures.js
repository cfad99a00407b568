// The screen under a finger: pinch or double tap to zoom in (and double
// tap again to go back), drag to pan while zoomed, and swipe left or
// right for the next or previous level. A zoom settles at a whole multiple
// of device pixels, so that the glyphs stay exact; the screen's room on
// the page keeps its size, so that nothing else moves.
'use strict';
(function () {
  const WIDTH = 720;
  const HEIGHT = 400;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const stage = $('stage');
  const { onFit } = window.duzazidaLayout;

  const TAP_MOVE = 12; // CSS px a tap may move
  const TAP_MS = 350;
  const DOUBLE_TAP_MS = 400;
  const DOUBLE_TAP_MOVE = 40;
  const SWIPE_MOVE = 40; // CSS px across, at least twice the move down
  const SWIPE_MS = 1000;
  const MOST_SCALE = 4; // CSS px a screen pixel at the most

  let fitted = { width: WIDTH, height: HEIGHT, ratio: 1, crisp: true };
  // null, or { scale (CSS px per screen pixel), x, y (the canvas's top left
  // in the stage, CSS px) }.
  let zoom = null;
  let swiped = () => {};

  const fitScale = () => fitted.width / WIDTH;
  const onDevicePixel = (value) => Math.round(value * fitted.ratio) / fitted.ratio;

  // Keeps the zoomed canvas over the whole stage (or centred where it is
  // narrower) and draws it.
  function show() {
    if (!zoom) {
      stage.classList.remove('zoomed');
      stage.style.height = '';
      canvas.style.transform = '';
      canvas.style.width = fitted.width + 'px';
      canvas.style.height = fitted.height + 'px';
      canvas.classList.toggle('smooth', !fitted.crisp);
      return;
    }
    stage.classList.add('zoomed');
    stage.style.height = fitted.height + 'px';
    const width = WIDTH * zoom.scale;
    const height = HEIGHT * zoom.scale;
    const clamp = (offset, size, room) => (size <= room ? (room - size) / 2 : Math.min(0, Math.max(room - size, offset)));
    zoom.x = onDevicePixel(clamp(zoom.x, width, stage.clientWidth));
    zoom.y = onDevicePixel(clamp(zoom.y, height, fitted.height));
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.transform = `translate(${zoom.x}px, ${zoom.y}px)`;
    const whole = Math.abs(zoom.scale * fitted.ratio - Math.round(zoom.scale * fitted.ratio)) < 1e-6;
    canvas.classList.toggle('smooth', !whole);
  }

  // Where a point of the page falls on the screen, in screen pixels.
  function screenPoint(clientX, clientY) {
    const box = canvas.getBoundingClientRect();
    const scale = box.width / WIDTH;
    return { u: (clientX - box.left) / scale, v: (clientY - box.top) / scale };
  }

  // Zooms to the scale with the screen pixel (u, v) at the page point.
  function zoomTo(scale, point, clientX, clientY) {
    const room = stage.getBoundingClientRect();
    zoom = { scale, x: clientX - room.left - point.u * scale, y: clientY - room.top - point.v * scale };
    show();
  }

  // The nearest whole multiple of device pixels above the fitted size, or
  // none (back to the fit).
  function settle() {
    if (!zoom) return;
    const multiple = Math.round(zoom.scale * fitted.ratio);
    if (multiple / fitted.ratio <= fitScale() * 1.02) zoom = null;
    else zoom.scale = multiple / fitted.ratio;
    show();
  }

  // A double tap: in to text rows of 16 CSS px at least (a whole multiple
  // above the fit), or back.
  function toggleZoom(clientX, clientY) {
    if (zoom) {
      zoom = null;
      show();
      return;
    }
    const multiple = Math.max(Math.ceil(fitted.ratio - 1e-6), Math.floor(fitScale() * fitted.ratio + 1e-6) + 1);
    zoomTo(multiple / fitted.ratio, screenPoint(clientX, clientY), clientX, clientY);
  }

  const pointers = new Map(); // pointerId -> { x, y, startX, startY, at }
  let pinch = null; // { distance, scale, point }
  let lastTap = null; // { x, y, at }

  const distance = () => {
    const [a, b] = [...pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y) || 1;
  };
  const middle = () => {
    const [a, b] = [...pointers.values()];
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  };

  canvas.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'mouse') return;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY, startX: event.clientX,
      startY: event.clientY, at: event.timeStamp });
    if (pointers.size === 2) {
      const centre = middle();
      pinch = { distance: distance(), scale: zoom ? zoom.scale : fitScale(), point: screenPoint(centre.x, centre.y) };
      lastTap = null;
    }
  });

  canvas.addEventListener('pointermove', (event) => {
    const pointer = pointers.get(event.pointerId);
    if (!pointer) return;
    const dx = event.clientX - pointer.x;
    const dy = event.clientY - pointer.y;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    if (pinch && pointers.size === 2) {
      const scale = Math.min(MOST_SCALE, Math.max(fitScale(), pinch.scale * distance() / pinch.distance));
      const centre = middle();
      zoomTo(scale, pinch.point, centre.x, centre.y);
    } else if (zoom && pointers.size === 1) {
      zoom.x += dx;
      zoom.y += dy;
      show();
    }
  });

  function pointerEnd(event) {
    const pointer = pointers.get(event.pointerId);
    if (!pointer) return;
    pointers.delete(event.pointerId);
    if (pinch) {
      if (pointers.size < 2) {
        pinch = null;
        settle();
      }
      return;
    }
    if (event.type === 'pointercancel') return;
    const dx = event.clientX - pointer.startX;
    const dy = event.clientY - pointer.startY;
    const held = event.timeStamp - pointer.at;
    if (Math.hypot(dx, dy) <= TAP_MOVE && held <= TAP_MS) {
      if (lastTap && event.timeStamp - lastTap.at <= DOUBLE_TAP_MS &&
          Math.hypot(event.clientX - lastTap.x, event.clientY - lastTap.y) <= DOUBLE_TAP_MOVE) {
        lastTap = null;
        toggleZoom(event.clientX, event.clientY);
      } else {
        lastTap = { x: event.clientX, y: event.clientY, at: event.timeStamp };
      }
      return;
    }
    lastTap = null;
    if (!zoom && Math.abs(dx) >= SWIPE_MOVE && Math.abs(dx) >= 2 * Math.abs(dy) && held <= SWIPE_MS) {
      swiped(dx < 0 ? 'ArrowRight' : 'ArrowLeft');
    }
  }
  canvas.addEventListener('pointerup', pointerEnd);
  canvas.addEventListener('pointercancel', pointerEnd);

  onFit((size) => {
    fitted = size;
    show();
  });

  window.duzazidaGestures = {
    // The key a swipe stands for reaches the viewer through this.
    onSwipe(handler) { swiped = handler; },
    unzoom() {
      zoom = null;
      show();
    },
  };
})();
