// The page of dervo serve: the disc as the server reports it, every change sent
// as one request to the server's API, and live updates from its event stream.
// Text from the recorder is only ever set as text, never as markup.
'use strict';

const state = {
  disc: null,
  version: '', // of the disc shown: a "disc" event with another one means it changed
  status: null,
  busy: false,
  editing: null, // {key, value, kana}: the field being edited, kept over a redraw
  dividing: null, // {track, at}: the open divide panel
  focusAfter: null, // the data-key of what gets the focus after the next redraw
  refreshing: false,
  refreshAgain: false,
};

const $ = (id) => document.getElementById(id);

function element(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === 'text') node.textContent = value;
    else if (name === 'className') node.className = value;
    else if (name === 'dataset') Object.assign(node.dataset, value);
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// One request to the API: a GET, or a POST of `body` as JSON; the answer's
// document and its version (the ETag, for the disc). Throws an Error with the
// server's words when it refuses.
async function request(path, body) {
  const init = { credentials: 'same-origin' };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (error) {
    throw new Error('the server cannot be reached (is dervo serve still running?)');
  }
  let doc = null;
  try {
    doc = await response.json();
  } catch (error) {
    doc = null;
  }
  if (!response.ok) throw new Error(doc && doc.error ? doc.error : `the server answered ${response.status}`);
  return { doc, version: (response.headers.get('ETag') || '').replace(/"/g, '') };
}

async function api(path, body) {
  return (await request(path, body)).doc;
}

function showError(message) {
  $('error').textContent = message;
  $('error').hidden = !message;
}

function setBusy(busy) {
  state.busy = busy;
  $('busy').hidden = !busy;
  document.body.classList.toggle('is-busy', busy);
  for (const button of document.querySelectorAll('button[data-action], #deck button, #erase, #device')) {
    button.disabled = busy || button.dataset.never === 'true';
  }
}

// Runs one change: one at a time, so that a second click while the recorder
// works sends nothing; its failure shown in the server's words.
async function act(change) {
  if (state.busy) return false;
  setBusy(true);
  showError('');
  let ok = true;
  try {
    await change();
  } catch (error) {
    ok = false;
    showError(error.message);
  } finally {
    setBusy(false);
  }
  await refresh();
  return ok;
}

// Reads the disc again; calls that come while a read runs fold into one more.
async function refresh() {
  if (state.refreshing) {
    state.refreshAgain = true;
    return;
  }
  state.refreshing = true;
  document.body.dataset.refreshing = 'true';
  try {
    do {
      state.refreshAgain = false;
      try {
        const answer = await request('/api/disc');
        state.disc = answer.doc;
        state.version = answer.version;
      } catch (error) {
        state.disc = null;
        state.version = '';
        showError(error.message);
      }
      render();
    } while (state.refreshAgain);
  } finally {
    state.refreshing = false;
    delete document.body.dataset.refreshing;
  }
}

function formatBytes(bytes) {
  if (bytes === undefined || bytes === null) return '';
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  if (bytes < 1024) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit + 1 < units.length) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

// m:ss.mmm below an hour, h:mm:ss.mmm from an hour on, as the tool writes times.
function formatTime(ms) {
  const pad = (n, width) => String(n).padStart(width, '0');
  const hours = Math.floor(ms / 3600000);
  const minutes = Math.floor(ms / 60000) % 60;
  const seconds = Math.floor(ms / 1000) % 60;
  const rest = `${pad(seconds, 2)}.${pad(ms % 1000, 3)}`;
  return hours > 0 ? `${hours}:${pad(minutes, 2)}:${rest}` : `${minutes}:${rest}`;
}

function formatName(format) {
  if (!format || !format.codec) return 'unknown';
  const channels = format.channels === 1 ? 'mono' : 'stereo';
  return `${format.codec}, ${channels}, ${format.kbps} kbit/s`;
}

// ---- titles, edited in place ----

// The field edits one title of the two, so it names its width.
function titleRequest(field, value, kana) {
  const width = field.dataset.width;
  const body = { title: value, width, kana: width === 'half' && kana };
  if (field.dataset.command === 'rename') body.track = Number(field.dataset.track);
  return body;
}

// The tool's own words for a title it would refuse, or '' (asked of the
// server, which checks as `dervo rename` does; nothing is written).
async function titleProblem(field, value, kana) {
  const body = titleRequest(field, value, kana);
  body.command = field.dataset.command;
  const answer = await api('/api/check-title', body);
  return answer.problem || '';
}

function openEditor(field, value, kana) {
  const key = field.dataset.key;
  state.editing = { key, value, kana };
  field.textContent = '';
  const input = element('input', { className: 'title-input', 'aria-label': field.dataset.label, value });
  input.value = value;
  const problem = element('span', { className: 'problem', role: 'status' });
  let kanaBox = null;
  field.append(input);
  if (field.dataset.width === 'half') {
    kanaBox = element('input', { type: 'checkbox', className: 'kana' });
    kanaBox.checked = kana;
    field.append(element('label', { className: 'kana-label' }, [kanaBox, ' half-width katakana (--kana)']));
  }
  field.append(problem);

  let asked = 0;
  const check = async () => {
    const mine = ++asked;
    state.editing = { key, value: input.value, kana: kanaBox ? kanaBox.checked : false };
    try {
      const words = await titleProblem(field, input.value, state.editing.kana);
      if (mine === asked) problem.textContent = words;
      return words;
    } catch (error) {
      if (mine === asked) problem.textContent = error.message;
      return error.message;
    }
  };
  input.addEventListener('input', check);
  if (kanaBox) kanaBox.addEventListener('change', check);
  input.addEventListener('keydown', async (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      state.editing = null;
      state.focusAfter = key;
      render();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (state.busy) return;
      const words = await check();
      if (words) return; // refused before anything is sent
      const body = titleRequest(field, input.value, state.editing.kana);
      const path = field.dataset.command === 'rename' ? '/api/rename' : '/api/title';
      state.focusAfter = key;
      await act(async () => {
        await api(path, body);
        state.editing = null;
      });
    }
  });
  if (value) check();
  input.focus();
  input.setSelectionRange(input.value.length, input.value.length);
}

function editableTitle(field, text, props) {
  Object.assign(field.dataset, props);
  field.dataset.key = `${props.command}:${props.track || 0}:${props.width}`;
  field.classList.add('editable');
  field.tabIndex = 0;
  field.textContent = text;
  field.title = 'Click or press Enter to rename';
  const start = (event) => {
    if (field.querySelector('input') || state.busy) return;
    if (event.type === 'keydown' && event.key !== 'Enter' && event.key !== 'F2') return;
    event.preventDefault();
    openEditor(field, text, false);
  };
  field.onclick = start;
  field.onkeydown = start;
  if (state.editing && state.editing.key === field.dataset.key) {
    openEditor(field, state.editing.value, state.editing.kana);
  }
}

// ---- the disc ----

function renderDisc(disc) {
  const widthName = (full) => (full ? 'full-width' : 'half-width');
  editableTitle($('disc-title'), disc ? disc.title : '', { command: 'title', width: 'half', label: `The ${widthName(false)} disc title` });
  editableTitle($('disc-full-title'), disc ? disc.fullWidthTitle : '', { command: 'title', width: 'full', label: `The ${widthName(true)} disc title` });
  $('disc-format').textContent = disc ? formatName(disc.recordingFormat) : '';
  $('disc-free').textContent = disc
    ? `${disc.freeSpace.duration} of ${disc.discSpace.duration}` +
      (disc.freeSpace.bytes !== undefined ? ` (${formatBytes(disc.freeSpace.bytes)})` : '')
    : '';
  $('disc-protected').textContent = disc ? (disc.writeProtected ? 'yes' : 'no') : '';
  renderMap(disc);
}

// The disc as a bar: each track as long as it plays, then the free space.
function renderMap(disc) {
  const map = $('disc-map');
  map.textContent = '';
  if (!disc) return;
  const used = disc.tracks.reduce((sum, t) => sum + t.durationMs, 0);
  const whole = Math.max(disc.discSpace.durationMs, used + disc.freeSpace.durationMs, 1);
  for (const track of disc.tracks) {
    const segment = element('div', {
      className: 'segment',
      title: `${track.number}. ${track.title} (${track.duration}): click to divide here`,
      dataset: { track: String(track.number) },
    });
    segment.style.width = `${(100 * track.durationMs) / whole}%`;
    segment.addEventListener('click', (event) => {
      const box = segment.getBoundingClientRect();
      const at = Math.floor((track.durationMs * (event.clientX - box.left)) / Math.max(box.width, 1));
      openDivide(track.number, formatTime(Math.min(Math.max(at, 0), track.durationMs - 1)));
    });
    map.append(segment);
  }
  const free = element('div', { className: 'segment free', title: `free: ${disc.freeSpace.duration}` });
  free.style.width = `${(100 * disc.freeSpace.durationMs) / whole}%`;
  map.append(free);
}

// ---- the tracks ----

function actionButton(label, text, handler, props = {}) {
  return element('button', { type: 'button', 'aria-label': label, title: label, dataset: { action: 'true' }, onclick: handler, ...props, text });
}

function moveTrack(from, to) {
  state.focusAfter = `handle:${to}`;
  return act(() => api('/api/move', { from, to }));
}

// A drag from the handle: the row under the pointer is where the track goes.
function dragHandle(row, track, count) {
  const handle = element('button', {
    type: 'button',
    className: 'handle',
    text: '⠿',
    'aria-label': `Move track ${track.number}: drag, press the arrow keys, Home or End, or type its new place`,
    title: 'Drag to move, or use the arrow keys, Home, End or a typed place',
    // Never disabled while the page is busy (a move then sends nothing), so
    // that a redraw meanwhile does not drop the focus that follows the track.
    dataset: { key: `handle:${track.number}` },
  });
  let drag = null;
  const targetAt = (event) => {
    const under = document.elementFromPoint(event.clientX, event.clientY);
    const target = under && under.closest('tr[data-track]');
    return target ? Number(target.dataset.track) : null;
  };
  const mark = (to) => {
    for (const other of document.querySelectorAll('tr.drop-target')) other.classList.remove('drop-target');
    const target = document.querySelector(`tr[data-track="${to}"]`);
    if (target && to !== track.number) target.classList.add('drop-target');
  };
  handle.addEventListener('pointerdown', (event) => {
    if (state.busy || event.button !== 0) return;
    event.preventDefault();
    handle.setPointerCapture(event.pointerId);
    drag = { to: track.number };
    row.classList.add('dragging');
  });
  handle.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const to = targetAt(event);
    if (to) drag.to = to;
    mark(drag.to);
  });
  const end = (event, drop) => {
    if (!drag) return;
    const to = targetAt(event) || drag.to;
    drag = null;
    row.classList.remove('dragging');
    mark(0);
    if (drop && to !== track.number) moveTrack(track.number, to);
  };
  handle.addEventListener('pointerup', (event) => end(event, true));
  handle.addEventListener('pointercancel', (event) => end(event, false));
  // The arrow keys, Home and End move the track here rather than the focus.
  handle.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const to = { ArrowUp: track.number - 1, ArrowDown: track.number + 1, Home: 1, End: count }[event.key];
    if (to === undefined) {
      if (typePlace(handle, track, count, event.key)) event.preventDefault();
      return;
    }
    event.preventDefault();
    forgetTypedPlace();
    if (to >= 1 && to <= count && to !== track.number) moveTrack(track.number, to);
  });
  // A redraw takes the focus too, and gives it to this handle drawn anew.
  handle.addEventListener('blur', () =>
    queueMicrotask(() => {
      const now = document.activeElement;
      if (typedPlace.from === track.number && !(now && now.dataset && now.dataset.key === handle.dataset.key)) forgetTypedPlace();
    }),
  );
  return handle;
}

// A place typed on the handle: its digits gather until Enter, a pause, or a
// digit after which no longer number is a place on the disc (with 12 tracks,
// "3" moves at once, "1" waits for a second digit). A redraw of the same
// disc keeps them; a changed disc forgets them.
const PLACE_PAUSE_MS = 1500;
const typedPlace = { from: 0, version: '', digits: '', timer: 0, hint: null };

function forgetTypedPlace() {
  clearTimeout(typedPlace.timer);
  if (typedPlace.hint) typedPlace.hint.remove();
  Object.assign(typedPlace, { from: 0, version: '', digits: '', timer: 0, hint: null });
}

function commitTypedPlace() {
  const { from, version } = typedPlace;
  const to = Number(typedPlace.digits);
  forgetTypedPlace();
  if (version === state.version && to !== from) moveTrack(from, to);
}

// The hint of a typed place beside the handle that the redraw made anew.
function keepTypedPlace(row) {
  const handle = row.querySelector('.handle');
  if (!typedPlace.hint || handle.dataset.key !== `handle:${typedPlace.from}`) return;
  if (typedPlace.version === state.version) handle.after(typedPlace.hint);
  else forgetTypedPlace();
}

// Whether the key was one of the typed place's (a digit, Enter, Backspace or Escape).
function typePlace(handle, track, count, key) {
  const mine = typedPlace.from === track.number && typedPlace.digits !== '';
  if (mine && key === 'Enter') {
    commitTypedPlace();
    return true;
  }
  if (mine && key === 'Escape') {
    forgetTypedPlace();
    return true;
  }
  if (!/^[0-9]$/.test(key) && !(mine && key === 'Backspace')) return false;
  if (typedPlace.from !== track.number) forgetTypedPlace();
  if (!typedPlace.hint) {
    Object.assign(typedPlace, { from: track.number, version: state.version });
    typedPlace.hint = element('span', { className: 'typed-place', role: 'status' });
    handle.after(typedPlace.hint);
  }
  clearTimeout(typedPlace.timer);
  const digits = key === 'Backspace' ? typedPlace.digits.slice(0, -1) : typedPlace.digits + key;
  const place = Number(digits);
  if (digits !== '' && (place < 1 || place > count)) {
    // The digit is refused; what was typed before it stays.
    typedPlace.hint.textContent = `No place ${digits}: 1 to ${count}`;
  } else {
    typedPlace.digits = digits;
    typedPlace.hint.textContent = digits ? `To place ${digits}… (Enter)` : 'Type the new place';
  }
  if (typedPlace.digits !== '' && Number(typedPlace.digits) * 10 > count) commitTypedPlace();
  else if (typedPlace.digits !== '') typedPlace.timer = setTimeout(commitTypedPlace, PLACE_PAUSE_MS);
  return true;
}

function trackRow(track, count) {
  const row = element('tr', { dataset: { track: String(track.number) } });
  const title = element('span');
  const fullTitle = element('span');
  editableTitle(title, track.title, { command: 'rename', track: String(track.number), width: 'half', label: `The half-width title of track ${track.number}` });
  editableTitle(fullTitle, track.fullWidthTitle, { command: 'rename', track: String(track.number), width: 'full', label: `The full-width title of track ${track.number}` });
  const n = track.number;
  const actions = actionCell(n, [
    actionButton(`Play track ${n}`, '▶', () => act(() => api('/api/play', { track: n })), { className: 'play' }),
    actionButton(`Go to track ${n}`, 'Go to', () => act(() => api('/api/seek', { track: n }))),
    actionButton(`Divide track ${n}`, 'Divide…', () => openDivide(n, '')),
    actionButton(`Combine track ${n} with the next`, 'Join next', () => combine(n), n === count ? { 'data-never': 'true', disabled: 'disabled' } : {}),
    actionButton(`Delete track ${n}`, 'Delete…', () => confirmDelete(track), { className: 'danger' }),
  ]);
  row.append(
    element('td', {}, [dragHandle(row, track, count)]),
    element('td', { className: 'number', text: String(n) }),
    element('td', { className: 'title' }, [title]),
    element('td', { className: 'title' }, [fullTitle]),
    element('td', { text: track.codec }),
    element('td', { text: `${track.kbps} kbit/s${track.halfRate ? ', half rate' : ''}` }),
    element('td', { className: 'number', text: track.duration }),
    element('td', { className: 'number', text: formatBytes(track.bytes) }),
    actions,
  );
  gridRow(row);
  return row;
}

// ---- a track row from the keyboard, and on a narrow screen ----

// The row's actions: in a line on a wide screen; on a narrow one (the CSS
// shows the button then) behind a disclosure button, as a menu.
const trackMenu = { open: null }; // the number of the track whose menu is open

function showMenu(cell, open) {
  const number = Number(cell.dataset.menu);
  if (open) trackMenu.open = number;
  else if (trackMenu.open === number) trackMenu.open = null;
  cell.classList.toggle('open', open);
  cell.querySelector('.menu-button').setAttribute('aria-expanded', String(open));
}

// A press anywhere but in the open menu closes it.
document.addEventListener('pointerdown', (event) => {
  for (const cell of document.querySelectorAll('td.actions.open')) {
    if (!cell.contains(event.target)) showMenu(cell, false);
  }
});

function actionCell(number, buttons) {
  // Each keeps the focus over a redraw.
  for (const button of buttons) button.dataset.key = button.getAttribute('aria-label');
  const list = element('div', { className: 'action-list', id: `actions-${number}` }, buttons);
  const toggle = element('button', {
    type: 'button',
    className: 'menu-button',
    text: '⋯',
    'aria-label': `Actions for track ${number}`,
    title: 'Play, go to, divide, join or delete',
    'aria-controls': list.id,
    'aria-expanded': 'false',
    dataset: { key: `menu:${number}` },
  });
  const cell = element('td', { className: 'actions', dataset: { menu: String(number) } }, [toggle, list]);
  const show = (open) => showMenu(cell, open);
  const shownAsMenu = () => toggle.getClientRects().length > 0;
  const enabled = () => buttons.filter((button) => !button.disabled);
  toggle.addEventListener('click', () => {
    const open = !cell.classList.contains('open');
    show(open);
    if (open && enabled().length) enabled()[0].focus();
  });
  // A choice closes the menu before it runs, so that what it opens (the
  // delete dialog) gives the focus back to the menu's button.
  list.addEventListener(
    'click',
    (event) => {
      if (!shownAsMenu() || !event.target.closest('button')) return;
      show(false);
      toggle.focus();
    },
    true,
  );
  cell.addEventListener('keydown', (event) => {
    if (!shownAsMenu() || !cell.classList.contains('open')) return;
    const items = enabled();
    const at = items.indexOf(event.target);
    let next = null;
    if (event.key === 'Escape') {
      show(false);
      next = toggle;
    } else if (at >= 0 && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      next = items[(at + (event.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length];
    } else if (at >= 0 && (event.key === 'Home' || event.key === 'End')) {
      next = items[event.key === 'Home' ? 0 : items.length - 1];
    } else if (at >= 0 && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) {
      event.preventDefault(); // the row's other controls are reached from the menu's button
      return;
    } else {
      return;
    }
    event.preventDefault();
    next.focus();
  });
  // The focus gone elsewhere (not just dropped, as a redraw drops it).
  cell.addEventListener('focusout', (event) => {
    if (event.relatedTarget && !cell.contains(event.relatedTarget)) show(false);
  });
  if (trackMenu.open === number) show(true);
  return cell;
}

// The controls of a row that the keyboard moves between, in order.
function rowControls(row) {
  return [...row.querySelectorAll('.handle, .editable, .action-list button, .menu-button')];
}

// Those shown and usable now: on a narrow screen the menu's button stands
// for the actions in it.
function rowStops(row) {
  const asMenu = row.querySelector('.menu-button').getClientRects().length > 0;
  return rowControls(row).filter(
    (control) => control.getClientRects().length > 0 && !control.disabled && !(asMenu && control.closest('.action-list')),
  );
}

function trackRows() {
  return [...document.querySelectorAll('#tracks tr[data-track]')];
}

// A row is one stop for Tab (the grid pattern's roving tabindex): its
// controls are reached with Left and Right, Home and End, the rows with Up
// and Down (on the move handle those keys move the track instead), Ctrl+Home
// and Ctrl+End.
function gridRow(row) {
  row.setAttribute('role', 'row');
  const headers = document.querySelectorAll('#tracks thead th');
  [...row.cells].forEach((cell, index) => {
    cell.setAttribute('role', 'gridcell');
    if (!headers[index]) return;
    cell.dataset.column = headers[index].dataset.column;
    cell.dataset.label = headers[index].textContent.trim();
  });
  const firstStop = () =>
    rowControls(row).forEach((control, index) => {
      control.tabIndex = index === 0 ? 0 : -1;
    });
  firstStop();
  keepTypedPlace(row);
  row.addEventListener('focusin', (event) => {
    const controls = rowControls(row);
    let stop = controls.find((control) => control === event.target || control.contains(event.target));
    if (!stop) return;
    if (stop.closest('.action-list') && !rowStops(row).includes(stop)) stop = row.querySelector('.menu-button');
    for (const control of controls) control.tabIndex = control === stop ? 0 : -1;
  });
  // Tab comes into a row at its first control, from either side.
  row.addEventListener('focusout', (event) => {
    if (!row.contains(event.relatedTarget)) firstStop();
  });
  row.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.altKey || event.metaKey || event.shiftKey) return;
    if (event.target.closest('input, select, textarea')) return; // an open editor keeps its keys
    const stops = rowStops(row);
    const at = stops.findIndex((stop) => stop === event.target);
    if (at < 0) return;
    const rows = trackRows();
    const here = rows.indexOf(row);
    const stopsOf = (other) => (other ? rowStops(other) : []);
    let next;
    if (event.ctrlKey) {
      if (event.key === 'Home') next = stopsOf(rows[0])[0];
      else if (event.key === 'End') next = stopsOf(rows[rows.length - 1]).pop();
      else return;
    } else if (event.key === 'ArrowLeft') next = stops[at - 1];
    else if (event.key === 'ArrowRight') next = stops[at + 1];
    else if (event.key === 'Home') next = stops[0];
    else if (event.key === 'End') next = stops[stops.length - 1];
    else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      const theirs = stopsOf(rows[here + (event.key === 'ArrowUp' ? -1 : 1)]);
      next = theirs[Math.min(at, theirs.length - 1)];
    } else return;
    event.preventDefault();
    if (next) next.focus();
  });
}

// Divide: the time typed, or picked on the track's bar; the recorder is asked
// first whether it would divide there, and only then told to.
function divideRow(track) {
  const input = element('input', { className: 'divide-at', 'aria-label': `Divide track ${track.number} at (m:ss.mmm)`, placeholder: 'm:ss.mmm' });
  input.value = state.dividing.at;
  input.addEventListener('input', () => {
    state.dividing.at = input.value;
  });
  const bar = element('div', { className: 'track-bar', title: 'Click to pick the time', 'aria-hidden': 'true' });
  const marker = element('div', { className: 'marker' });
  bar.append(marker);
  const place = () => {
    const match = /^(?:(\d+):)?(\d+):(\d{2})(?:\.(\d{1,3}))?$/.exec(input.value.trim());
    if (!match) {
      marker.hidden = true;
      return;
    }
    const ms = ((Number(match[1] || 0) * 60 + Number(match[2])) * 60 + Number(match[3])) * 1000 + Number((match[4] || '0').padEnd(3, '0'));
    marker.hidden = false;
    marker.style.left = `${Math.min(100, (100 * ms) / Math.max(track.durationMs, 1))}%`;
  };
  bar.addEventListener('click', (event) => {
    const box = bar.getBoundingClientRect();
    const at = Math.floor((track.durationMs * (event.clientX - box.left)) / Math.max(box.width, 1));
    input.value = formatTime(Math.min(Math.max(at, 0), track.durationMs - 1));
    state.dividing.at = input.value;
    place();
  });
  input.addEventListener('input', place);
  place();
  const divide = () =>
    act(async () => {
      const at = input.value.trim();
      await api('/api/divide', { track: track.number, at, dryRun: true });
      await api('/api/divide', { track: track.number, at });
      state.dividing = null;
    });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') divide();
    if (event.key === 'Escape') closeDivide();
  });
  const cell = element('td', { colspan: '9' }, [
    element('label', { text: `Divide track ${track.number} (${track.duration}) at ` }, [input]),
    bar,
    actionButton(`Divide track ${track.number} now`, 'Divide', divide),
    actionButton('Cancel dividing', 'Cancel', closeDivide),
  ]);
  return element('tr', { className: 'divide-row' }, [cell]);
}

function openDivide(track, at) {
  state.dividing = { track, at };
  render();
  const input = document.querySelector('.divide-at');
  if (input) input.focus();
}

function closeDivide() {
  state.dividing = null;
  render();
}

function combine(first) {
  return act(async () => {
    await api('/api/combine', { first, second: first + 1, dryRun: true });
    await api('/api/combine', { first, second: first + 1 });
  });
}

function confirmDialog(dialog, onClose) {
  for (const button of dialog.querySelectorAll('button[data-close]')) {
    button.onclick = () => dialog.close(button.dataset.close);
  }
  dialog.onclose = () => onClose(dialog.returnValue);
  dialog.returnValue = 'cancel';
  dialog.showModal();
}

function confirmDelete(track) {
  if (state.busy) return;
  $('confirm-delete-text').textContent = `Delete track ${track.number}, "${track.title}" (${track.duration})?`;
  confirmDialog($('confirm-delete'), (answer) => {
    if (answer === 'delete') act(() => api('/api/delete', { track: track.number }));
  });
}

function confirmErase() {
  if (state.busy) return;
  const text = $('confirm-erase-text');
  text.value = '';
  $('confirm-erase-yes').disabled = true;
  text.oninput = () => {
    $('confirm-erase-yes').disabled = text.value.trim() !== 'erase';
  };
  confirmDialog($('confirm-erase'), (answer) => {
    if (answer === 'erase' && text.value.trim() === 'erase') act(() => api('/api/erase', { yes: true }));
  });
}

function renderTracks(disc) {
  const body = document.querySelector('#tracks tbody');
  const rows = document.createDocumentFragment();
  const tracks = disc ? disc.tracks : [];
  if (state.dividing && !tracks.some((t) => t.number === state.dividing.track)) state.dividing = null;
  for (const track of tracks) {
    rows.append(trackRow(track, tracks.length));
    if (state.dividing && state.dividing.track === track.number) rows.append(divideRow(track));
  }
  body.replaceChildren(rows);
  $('no-tracks').hidden = !disc || tracks.length > 0;
}

// ---- the deck and its live status ----

function renderStatus() {
  const status = state.status;
  $('status').textContent = status
    ? `Track ${status.track} at ${status.position}, status 0x${status.status.toString(16).padStart(2, '0').toUpperCase()}`
    : '';
  for (const row of document.querySelectorAll('tr[data-track]')) {
    row.classList.toggle('current', !!status && Number(row.dataset.track) === status.track);
  }
}

async function renderDevices() {
  const select = $('device');
  let names = [];
  try {
    names = (await api('/api/devices')).devices;
  } catch (error) {
    names = [];
  }
  const current = state.disc ? state.disc.device : select.value;
  if (current && !names.includes(current)) names.unshift(current);
  select.replaceChildren(...names.map((name) => element('option', { value: name, text: name })));
  select.value = current;
  select.disabled = names.length < 2;
}

// The batch title import: the file's text is sent with its format and
// options; the server plans it against the disc (and plans it again to apply).
const importer = { text: null, running: false };

const FORMAT_OF_EXTENSION = { txt: 'text', csv: 'csv', tsv: 'tsv', json: 'json', cue: 'cue' };

function importBody() {
  return {
    text: importer.text,
    format: $('import-format').value,
    width: $('import-width').value,
    partial: $('import-partial').checked,
  };
}

function problemWords(problem) {
  return [problem.where, problem.character ? `"${problem.character}"` : null, problem.why].filter(Boolean).join(': ');
}

function renderPlan(plan) {
  const problems = $('import-problems');
  problems.replaceChildren(...plan.problems.map((problem) => element('li', { className: 'import-problem', text: problemWords(problem) })));
  const body = $('import-plan').querySelector('tbody');
  body.replaceChildren(
    ...plan.changes.map((change) =>
      element('tr', {}, [
        element('td', { text: change.track === null ? 'disc' : `track ${change.track}` }),
        element('td', { text: change.width }),
        element('td', { className: 'old', text: change.old }),
        element('td', { className: 'new', text: change.new }),
      ]),
    ),
  );
  $('import-plan').hidden = plan.changes.length === 0;
  const changes = plan.changes.length;
  $('import-summary').textContent = plan.problems.length
    ? `${plan.problems.length} problem(s): nothing can be written until the file is put right.`
    : `${changes} title(s) change, ${plan.unchanged} stay as they are.`;
  $('import-apply').disabled = importer.running || plan.problems.length > 0 || changes === 0;
}

// The outcome of an apply stays shown over the plan made after it.
async function planImport(keepOutcome = false) {
  if (keepOutcome !== true) $('import-outcome').textContent = '';
  $('import-apply').disabled = true;
  if (importer.text === null) return;
  try {
    renderPlan(await api('/api/import/plan', importBody()));
    showError('');
  } catch (error) {
    $('import-summary').textContent = '';
    $('import-problems').replaceChildren();
    $('import-plan').hidden = true;
    showError(error.message);
  }
}

async function readImportFile() {
  const file = $('import-file').files[0];
  importer.text = null;
  if (!file) return;
  const extension = (file.name.split('.').pop() || '').toLowerCase();
  if (FORMAT_OF_EXTENSION[extension]) $('import-format').value = FORMAT_OF_EXTENSION[extension];
  try {
    importer.text = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
  } catch (error) {
    showError(`${file.name} is not UTF-8 text`);
    return;
  }
  await planImport();
}

async function applyImport() {
  if (importer.running || importer.text === null) return;
  importer.running = true;
  $('import-apply').disabled = true;
  $('import-progress').hidden = false;
  $('import-progress').value = 0;
  $('import-outcome').textContent = '';
  const ok = await act(async () => {
    const { outcome } = await api('/api/import/apply', importBody());
    const written = outcome.written.length;
    $('import-outcome').textContent = outcome.failure
      ? `${written} title(s) written, then: ${outcome.failure.message}`
      : `${written} title(s) written.`;
    if (outcome.failure) throw new Error(outcome.failure.message);
  });
  importer.running = false;
  $('import-progress').hidden = true;
  if (ok) await planImport(true);
  else $('import-apply').disabled = false;
}

function showImportProgress(progress) {
  if (!importer.running) return;
  $('import-progress').max = Math.max(progress.total, 1);
  $('import-progress').value = progress.done;
  $('import-outcome').textContent = progress.next
    ? `Writing ${progress.done + 1} of ${progress.total}: ${progress.next.owner} (${progress.next.width})`
    : `${progress.done} of ${progress.total} written`;
}

// Draws the page anew; the focus stays where it was (a change from another
// tab takes no one's keyboard), or goes where the last change asked.
function render() {
  const disc = state.disc;
  const focused = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.key : null;
  renderDisc(disc);
  renderTracks(disc);
  renderStatus();
  // While a change runs its controls are disabled and cannot hold the focus:
  // the focus a change asked for waits for the redraw after it.
  const key = state.focusAfter || focused;
  if (key && !state.editing && !state.busy) {
    state.focusAfter = null;
    const target = document.querySelector(`[data-key="${key}"]`);
    if (target) target.focus();
  }
  setBusy(state.busy);
  // What the tests wait for: the version drawn, and no read of the disc under way.
  document.body.dataset.version = state.version;
}

// Live updates; resolves once the stream is open and the page shows the disc
// of its latest version.
function listen() {
  let ready;
  const listening = new Promise((resolve) => {
    ready = resolve;
  });
  const events = new EventSource('/api/events');
  events.addEventListener('disc', async (event) => {
    if (String(JSON.parse(event.data).version) !== state.version) await refresh();
    ready();
  });
  events.addEventListener('status', (event) => {
    state.status = JSON.parse(event.data);
    renderStatus();
  });
  events.addEventListener('import', (event) => showImportProgress(JSON.parse(event.data)));
  events.addEventListener('open', () => document.body.classList.add('live'));
  events.addEventListener('error', () => document.body.classList.remove('live'));
  return listening;
}

async function start() {
  // The token came in the address once; from now on the cookie carries it.
  if (window.location.search) window.history.replaceState(null, '', '/');
  $('play').onclick = () => act(() => api('/api/play', {}));
  $('stop').onclick = () => act(() => api('/api/stop', {}));
  $('power-on').onclick = () => act(() => api('/api/power', { power: 'on' }));
  $('power-off').onclick = () => act(() => api('/api/power', { power: 'off' }));
  $('eject').onclick = () => act(() => api('/api/eject', {}));
  $('erase').onclick = confirmErase;
  $('import-file').onchange = readImportFile;
  for (const id of ['import-format', 'import-width', 'import-partial']) $(id).onchange = planImport;
  $('import-apply').onclick = applyImport;
  $('device').onchange = () => act(() => api('/api/device', { name: $('device').value }));
  await refresh();
  await renderDevices();
  try {
    state.status = await api('/api/status');
  } catch (error) {
    state.status = null;
  }
  renderStatus();
  await listen();
  document.body.dataset.ready = 'true';
}

start();
