// The browser companion's page: it logs in when the server asks for a password,
// opens the WebSocket at /ws, shows every state the server pushes and sends the
// operator's actions as JSON commands. The server applies the window's own rules.
'use strict';

const STEP_DEGREES = 180 / 232;  // one knob step
const $ = (id) => document.getElementById(id);

let socket = null;
let state = null;
let retry = 500;

// ----- Numbers in the browser's language (or the one the address names, ?lang=de):
// its decimal separator and its grouping of thousands, for what is shown and read.
const LANG = (() => {
  const asked = new URLSearchParams(location.search).get('lang');
  for (const candidate of [asked, navigator.language, 'en']) {
    try {
      if (candidate) return new Intl.NumberFormat(candidate).resolvedOptions().locale;
    } catch (e) { /* not a language tag: the next one */ }
  }
  return 'en';
})();
const formats = new Map();
function format(v, decimals, grouping) {
  const key = decimals + (grouping ? 'g' : '');
  if (!formats.has(key)) {
    formats.set(key, new Intl.NumberFormat(LANG, {
      minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: grouping,
    }));
  }
  return formats.get(key).format(v);
}
const DECIMAL = format(1.5, 1, false).replace(/\d/g, '');
const GROUP = format(11000, 0, true).replace(/\d/g, '');
const escape = (c) => c.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function kHzText(kHz) {
  return format(kHz, 0, true);
}
function decimalText(v, decimals) {
  return format(v, decimals, false);
}
function vbkFrequencyText(kHz) {
  if (kHz > 30000 || kHz < 500) return '0-30';
  if (kHz === 500) return '0-0,5';
  return decimalText(kHz / 1000, 2);
}

// The QMS frequency box: whole kHz, thousands may be grouped as the language groups them.
function readKHz(text) {
  let t = text.trim();
  if (GROUP) t = t.replace(new RegExp(escape(GROUP) + '|\\s', 'g'), '');
  return /^\d{1,6}$/.test(t) ? Number(t) : null;
}
// The VBK frequency box: MHz, at most two digits after the decimal separator, the rest
// cut off.
function readMHzAsKHz(text) {
  const m = new RegExp('^\\s*(\\d*)(?:' + escape(DECIMAL) + '(\\d*))?\\s*$').exec(text);
  if (!m || (m[1] === '' && (m[2] === undefined || m[2] === ''))) return null;
  const digits = (m[2] || '').slice(0, 2);
  const whole = Number((m[1] || '0') + digits);
  return whole * [1000, 100, 10][digits.length];
}
function readDb(text) {
  const t = text.trim().replace(DECIMAL, '.');
  return /^-?\d*(\.\d*)?$/.test(t) && /\d/.test(t) ? Number(t) : null;
}

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

// ----- What the server pushes.
function showState(s) {
  state = s;
  const link = $('link');
  link.textContent = s.connected ? 'KDW connected!' : 'KDW not found!';
  link.classList.toggle('up', s.connected);
  link.classList.toggle('down', !s.connected);
  const tnx = s.set === 'tnx' || s.set === 'tnx-vbk';
  $('tnx').hidden = !tnx;
  $('qms').hidden = s.set !== 'qms';
  $('vbk').hidden = s.set !== 'tnx-vbk';
  const power = $('power');
  power.disabled = false;
  power.textContent = s.on ? 'On' : 'Off';
  power.setAttribute('aria-pressed', String(s.on));
  $('alive').textContent = s.connected ? 'Alive ' + s.alive : '';
  if (tnx) showKnob(s);
  if (s.set === 'qms') {
    if (s.kHz !== 0) setUnlessTyping($('qms-freq'), kHzText(s.kHz));
    setUnlessTyping($('qms-quality'), String(s.quality));
  }
  if (s.set === 'tnx-vbk') {
    setUnlessTyping($('vbk-freq'), vbkFrequencyText(s.kHz));
    setUnlessTyping($('vbk-att'), decimalText(s.bypass ? 0 : s.attenuatorDb, 1));
    $('bypass').setAttribute('aria-pressed', String(s.bypass));
  }
  document.body.dataset.updated = String(performance.now());
}

// While the operator types in a box, the reports leave its text alone.
function setUnlessTyping(input, text) {
  if (document.activeElement !== input && input.value !== text) input.value = text;
}

function showKnob(s) {
  const knob = $('knob');
  $('lobes').setAttribute('transform', 'rotate(' + s.knobStep * STEP_DEGREES + ')');
  $('degrees').textContent = s.degrees + '°';
  $('current').textContent = s.currentMa + ' mA';
  knob.setAttribute('aria-valuenow', String(s.degrees));
  knob.setAttribute('aria-valuetext', s.degrees + '°');
}

function showControl(c) {
  const texts = {
    you: 'You are in control.',
    other: 'Viewing: another browser is in control.',
    nobody: 'Nobody is in control: your first command takes it.',
  };
  let text = texts[c.holder] || '';
  if (c.role === 'controller' && c.requested) text += ' Another browser asks for control.';
  if (c.role === 'viewer' && c.requested) text += ' You asked for control.';
  $('control-text').textContent = text + ' Browsers: ' + c.clients + '.';
  $('take').hidden = c.holder !== 'other' || c.requested;
  $('hand-over').hidden = !(c.role === 'controller' && c.requested);
  $('keep').hidden = !(c.role === 'controller' && c.requested);
  document.body.classList.toggle('viewer', c.holder === 'other');
  document.body.dataset.role = c.role;
}

function onMessage(event) {
  let m;
  try {
    m = JSON.parse(event.data);
  } catch (e) {
    return;
  }
  if (m.type === 'state') showState(m);
  else if (m.type === 'control') showControl(m);
  else if (m.type === 'ack' && isMemoryCommand(m.cmd)) memoryAnswer(m);
  else if (m.type === 'ack' && !m.ok && m.error) refused(m.error);
}

// A command the server did not carry out: said where the operator looks, for a while.
let noticeTimer = null;
function refused(error) {
  $('control-text').dataset.refused = error;
  $('notice').textContent = 'Not done: ' + error + '.';
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { $('notice').textContent = ''; }, 5000);
}

// ----- The memories: the list follows the search box; a tap on an entry recalls it (a
// viewer's recall is refused by the server, and the reason is shown).
const MEMORY_COMMANDS = ['storeMemory', 'recallMemory', 'listMemories', 'deleteMemory'];
function isMemoryCommand(cmd) { return MEMORY_COMMANDS.includes(cmd); }

let memorySearchTimer = null;
function listMemories() {
  clearTimeout(memorySearchTimer);
  memorySearchTimer = null;
  send({ cmd: 'listMemories', search: $('memory-search').value, limit: 200 });
}

function memoryEntry(m) {
  const li = document.createElement('li');
  const recall = document.createElement('button');
  recall.type = 'button';
  recall.className = 'memory';
  recall.textContent = m.name + ' — ' + m.kHz + ' kHz ' + m.instrument;
  recall.setAttribute('aria-label', 'Recall ' + m.text);
  recall.addEventListener('click', () => send({ cmd: 'recallMemory', name: m.name }));
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'memory-delete';
  remove.textContent = '✕';
  remove.setAttribute('aria-label', 'Delete ' + m.name);
  remove.addEventListener('click', () => send({ cmd: 'deleteMemory', name: m.name }));
  li.append(recall, remove);
  return li;
}

function memoryAnswer(m) {
  const status = $('memory-status');
  if (!m.ok) {
    status.textContent = m.error || 'Not carried out';
    return;
  }
  if (m.cmd === 'listMemories') {
    const list = m.value;
    $('memory-list').replaceChildren(...list.memories.map(memoryEntry));
    const more = $('memory-more');
    more.hidden = list.total <= list.memories.length;
    more.textContent = (list.total - list.memories.length) + ' more: type to narrow the search';
    return;
  }
  if (m.cmd === 'recallMemory') status.textContent = 'Recalled';
  if (m.cmd === 'storeMemory') status.textContent = 'Stored ' + m.value.text;
  if (m.cmd === 'deleteMemory') status.textContent = 'Deleted';
  listMemories();
}

function setUpMemories() {
  $('memory-box').addEventListener('toggle', () => {
    if ($('memory-box').open) {
      listMemories();
      $('memory-search').focus();
    }
  });
  $('memory-search').addEventListener('input', () => {
    clearTimeout(memorySearchTimer);
    memorySearchTimer = setTimeout(listMemories, 150);
  });
  $('memory-search').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const first = $('memory-list').querySelector('.memory');
    if (first) first.click();
  });
  $('memory-store').addEventListener('click', () => {
    const name = $('memory-name').value.trim();
    if (!name) {
      $('memory-status').textContent = 'Type a name first';
      return;
    }
    send({ cmd: 'storeMemory', name, group: $('memory-group').value.trim() });
  });
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  socket = new WebSocket(scheme + location.host + '/ws');
  socket.addEventListener('open', () => {
    retry = 500;
    if ($('memory-box').open) listMemories();
  });
  socket.addEventListener('message', onMessage);
  socket.addEventListener('close', () => {
    socket = null;
    $('link').textContent = 'Server not reachable';
    $('link').classList.remove('up');
    $('link').classList.add('down');
    retry = Math.min(retry * 2, 8000);
    setTimeout(start, retry);
  });
}

// ----- The knob: a drag turns it to the pointer's bearing once that has moved by a
// step; its keys are the window's knob keys.
function bearingOf(event) {
  const r = $('knob').getBoundingClientRect();
  const dx = event.clientX - (r.left + r.width / 2);
  const dy = event.clientY - (r.top + r.height / 2);
  return Math.atan2(dx, -dy) * 180 / Math.PI;
}

function setUpKnob() {
  const knob = $('knob');
  let dragging = false;
  let last = null;
  const turn = (event) => {
    const b = bearingOf(event);
    if (last !== null && Math.abs(b - last) < STEP_DEGREES) return;
    last = b;
    send({ cmd: 'turnTo', degrees: b });
  };
  knob.addEventListener('pointerdown', (event) => {
    dragging = true;
    last = null;
    knob.setPointerCapture(event.pointerId);
    knob.focus();
    turn(event);
  });
  knob.addEventListener('pointermove', (event) => { if (dragging) turn(event); });
  const stop = () => { dragging = false; };
  knob.addEventListener('pointerup', stop);
  knob.addEventListener('pointercancel', stop);
  const keys = {
    ArrowRight: 'Right', ArrowLeft: 'Left', ArrowUp: 'Up', ArrowDown: 'Down',
    PageUp: 'PageUp', PageDown: 'PageDown', Home: 'Home',
  };
  knob.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || !keys[event.key]) return;
    event.preventDefault();
    send({ cmd: 'knobKey', key: keys[event.key] });
  });
}

// ----- Arrows: every pair is built from its group's data (the command, the name its
// buttons are called by, and the step selector whose step the command carries). They
// act on their press and repeat while held: the second step after 1000 ms, then one
// every 200 ms, as the window's arrows do.
function withStep(message, holder) {
  const select = holder.dataset.step && $(holder.dataset.step);
  if (select) message[select.dataset.key] = Number(select.value);
  return message;
}

function arrowCommand(button) {
  const group = button.parentElement;
  return withStep({ cmd: group.dataset.cmd, up: button.dataset.up === '1' }, group);
}

function holdToRepeat(button) {
  let timer = null;
  const stop = () => { clearTimeout(timer); timer = null; };
  const repeat = (delay) => {
    timer = setTimeout(() => { send(arrowCommand(button)); repeat(200); }, delay);
  };
  button.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    button.setPointerCapture(event.pointerId);
    send(arrowCommand(button));
    stop();
    repeat(1000);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    button.addEventListener(type, stop);
  }
  // Keyboard: one step per press of Enter or Space.
  button.addEventListener('click', (event) => {
    if (event.detail === 0) send(arrowCommand(button));
  });
}

function setUpArrows() {
  for (const group of document.querySelectorAll('.arrows')) {
    for (const [up, sign, word] of [['1', '▲', 'up'], ['0', '▼', 'down']]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'arrow';
      button.dataset.up = up;
      button.textContent = sign;
      button.setAttribute('aria-label', group.dataset.name + ' ' + word);
      group.append(button);
      holdToRepeat(button);
    }
  }
}

// ----- Edit boxes: leaving one (Tab, Enter, a tap elsewhere) sends its value; Up and
// Down act as its arrows.
function setUpEdit(input, command) {
  const arrows = input.parentElement.querySelectorAll('.arrow');
  input.addEventListener('change', () => {
    const message = command(input.value);
    if (message) send(message);
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') input.blur();
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      send(arrowCommand(arrows[event.key === 'ArrowUp' ? 0 : 1]));
    }
  });
}

function setUpPanel() {
  setUpKnob();
  setUpArrows();
  setUpEdit($('qms-freq'), (t) => {
    const kHz = readKHz(t);
    return kHz === null ? null : { cmd: 'setFrequency', kHz };
  });
  setUpEdit($('qms-quality'), (t) => {
    const q = readKHz(t);
    return q === null ? null : { cmd: 'setQuality', percent: Math.min(q, 99) };
  });
  setUpEdit($('vbk-freq'), (t) => {
    const kHz = readMHzAsKHz(t);
    return kHz === null ? null : { cmd: 'setFrequency', kHz };
  });
  setUpEdit($('vbk-att'), (t) => {
    const dB = readDb(t);
    return dB === null ? null : { cmd: 'setAttenuator', dB: Math.max(-49.5, Math.min(49.5, dB)) };
  });
  const click = (id, message) => $(id).addEventListener('click', () => send(message()));
  for (const id of ['qms-zero', 'vbk-zero']) click(id, () => withStep({ cmd: 'zeroOut' }, $(id)));
  click('q99', () => ({ cmd: 'qualityPreset', percent: 99 }));
  click('q0', () => ({ cmd: 'qualityPreset', percent: 0 }));
  click('att-max', () => ({ cmd: 'attenuatorExtreme', max: true }));
  click('att-min', () => ({ cmd: 'attenuatorExtreme', max: false }));
  click('bypass', () => ({ cmd: 'bypass' }));
  click('low-band', () => ({ cmd: 'lowBand' }));
  click('power', () => ({ cmd: 'power' }));
  click('take', () => ({ cmd: 'requestControl' }));
  click('hand-over', () => ({ cmd: 'releaseControl' }));
  click('keep', () => ({ cmd: 'keepControl' }));
}

// ----- Login, when the server asks for a password.
async function start() {
  let session;
  try {
    session = await (await fetch('/session', { cache: 'no-store' })).json();
  } catch (e) {
    setTimeout(start, retry);
    return;
  }
  if (session.login && !session.authenticated) {
    // The login page says nothing of the KDW: that is known only after the login.
    $('link').hidden = true;
    $('panel').hidden = true;
    $('memories').hidden = true;
    $('login').hidden = false;
    $('password').focus();
    return;
  }
  $('link').hidden = false;
  $('login').hidden = true;
  $('panel').hidden = false;
  $('memories').hidden = false;
  connect();
}

async function logIn(event) {
  event.preventDefault();
  const error = $('login-error');
  error.textContent = '';
  const response = await fetch('/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ password: $('password').value }),
  });
  $('password').value = '';
  if (response.ok) {
    start();
    return;
  }
  const body = await response.json().catch(() => ({}));
  const wait = body.retryAfter || Number(response.headers.get('Retry-After')) || 1;
  error.textContent = response.status === 429 ? 'Too many attempts, wait ' + wait + ' s.'
    : response.status === 503 ? 'Busy, try again in ' + wait + ' s.'
    : response.status === 401 ? 'Wrong password.'
    : 'Refused (' + response.status + ').';
}

document.addEventListener('DOMContentLoaded', () => {
  for (const option of document.querySelectorAll('option[data-mhz]')) {
    option.textContent = decimalText(Number(option.dataset.mhz), option.dataset.mhz.length - 2) + ' MHz';
  }
  setUpPanel();
  setUpMemories();
  $('login').addEventListener('submit', logIn);
  start();
});
