// SPDX-License-Identifier: MIT
// The page of dervo serve: the disc as the server reports it, every change sent
// as one request to the server's API, and live updates from its event stream.
// Text from the recorder is only ever set as text, never as markup.
'use strict';

const state = {
  disc: null,
  version: '', // of the disc shown, sent with every change as If-Match
  view: null, // of the last "disc" event read: another one means read again
  status: null,
  busy: false,
  offline: false, // the server stopped: the last disc read stays, greyed
  gone: null, // the name of the recorder that left (unplugged, switched off): its last disc read stays, greyed
  devices: null, // the recorders listed and the one held, as the server's "devices" news says
  // The title being edited, kept over a redraw and tied to its track's id:
  // {key, command, width, id, number, name, seen, value, both, start, end, focus, note}.
  editing: null,
  dividing: null, // {id, at}: the open divide panel, by the track's id
  notice: null, // {place, text, kind}: the outcome of the last action, shown beside its control
  focusAfter: null, // the data-key of what gets the focus after the next redraw
  refreshing: null, // the read running, a promise
  refreshAgain: false,
  // The batch title import: the chosen file's text (null before one is read)
  // and whether an apply is running.
  importText: null,
  importing: false,
};

// The message of a stale change, as the server words it.
const STALE = 412;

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

// The words of the tool that name its options, as the page's controls say them.
const PAGE_WORDS = [
  [/add --kana to store it in the half-width title/g, 'type it in the title column, which stores it in the half-width title'],
  [/with --kana the half-width title/g, 'with half-width katakana allowed, the half-width title'],
  [/ \(use --full for the full-width title\)/g, ' (the full-width title can hold it)'],
  [/ \(--partial imports the tracks both have\)/g, " (tick \u201cother tracks than the disc's are let in\u201d to import the tracks both have)"],
];

function pageWords(text) {
  return PAGE_WORDS.reduce((words, [tool, page]) => words.replace(tool, page), text);
}

// One request to the API: a GET, or a POST of `body` as JSON; the answer's
// document and its version (the ETag, for the disc). A change `made against`
// the disc shown carries its version, and the server refuses it when the disc
// has changed since. Throws an Error with the server's words (and its
// status) when it refuses; one without a status when the server is gone.
async function request(path, body, madeAgainst) {
  const init = { credentials: 'same-origin' };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers = { 'Content-Type': 'application/json' };
    if (madeAgainst) init.headers['If-Match'] = `"${state.version}"`;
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
  if (!response.ok) {
    // Every error the server answers is the failure document of dervo --json.
    const message = doc && doc.error && typeof doc.error.message === 'string' ? doc.error.message : null;
    const failure = new Error(pageWords(message || `the server answered ${response.status}`));
    failure.status = response.status;
    throw failure;
  }
  return {
    doc,
    version: (response.headers.get('ETag') || '').replace(/"/g, ''),
    view: response.headers.get('X-Disc-View'),
    eventId: response.headers.get('X-Event-Id'),
  };
}

// A request that holds whatever the disc shows (the deck, a check).
async function api(path, body) {
  return (await request(path, body, false)).doc;
}

// A change that names what the page shows (a track by its place, a title).
async function edit(path, body) {
  return (await request(path, body, true)).doc;
}

function showError(message) {
  $('error').textContent = message;
  $('error').hidden = !message;
}

const PROTECTED = 'The disc is write-protected: its titles and tracks cannot be changed until its protection is turned off.';

function writeProtected() {
  return !!(state.disc && state.disc.writeProtected);
}

// A control that edits the disc is off on a write-protected disc, with the
// reason as its description; the deck's controls stay.
function markProtected(control) {
  if (writeProtected()) {
    control.setAttribute('aria-describedby', 'protected-reason');
    control.title = PROTECTED;
  } else if (control.getAttribute('aria-describedby') === 'protected-reason') {
    control.removeAttribute('aria-describedby');
    control.title = control.dataset.hint || '';
  }
}

function setBusy(busy) {
  state.busy = busy;
  $('busy').hidden = !busy;
  document.body.classList.toggle('is-busy', busy);
  const off = busy || state.offline || !!state.gone;
  for (const button of document.querySelectorAll('button[data-action], button.handle, #deck button, #erase, #device')) {
    const edits = button.dataset.edits === 'true';
    // A move handle keeps the focus while a change runs (a move then sends nothing);
    // the recorder picker stays open while the recorder held is gone.
    const held = button.classList.contains('handle') ? state.offline || !!state.gone
      : button.id === 'device' ? busy || state.offline || Number(button.dataset.count || 0) < 2 : off;
    button.disabled = held || button.dataset.never === 'true' || (edits && writeProtected());
    if (edits) markProtected(button);
  }
  if (off || writeProtected()) $('import-apply').disabled = true;
  markProtected($('import-apply'));
}

// Says what an action did, or why it failed, beside the control that caused
// it (`place`: a track {id, number}, or 'deck', 'disc', 'tracks', 'import',
// 'editor'), and through the live regions; a success gets out of the way.
function notify(place, text, kind, offer = null) {
  const notice = { place, text, kind, offer };
  if (place === 'editor' && state.editing) {
    state.editing.note = notice;
  } else {
    state.notice = notice;
  }
  const region = $(kind === 'error' ? 'announce-alert' : 'announce');
  region.textContent = text;
  if (kind === 'done' && !offer) {
    setTimeout(() => {
      if (state.notice === notice) {
        state.notice = null;
        renderNotices();
      }
      if (region.textContent === text) region.textContent = '';
    }, 6000);
  }
  renderNotices();
}

// Runs one change: one at a time, so that a second click while the recorder
// works sends nothing. `change` gives the words of its success; a failure is
// said in the server's words at `failedAt` (where the change was asked for).
// A change refused because the disc changed since this page read it reads
// the disc again and leaves what was typed in place.
async function act(change, place, failedAt = place) {
  if (state.busy || state.offline) return false;
  if (state.gone && place !== 'deck') return false;
  setBusy(true);
  showError('');
  let ok = true;
  try {
    const outcome = await change();
    if (typeof outcome === 'string') notify(place, outcome, 'done');
    else if (outcome && outcome.words) notify(place, outcome.words, 'done', outcome.offer);
  } catch (error) {
    ok = false;
    const again = error.status === STALE ? ' The page has read the disc again: check it, then try once more.' : '';
    notify(failedAt, error.message + again, 'error');
  }
  // Busy until the page shows what the change did.
  try {
    await refresh();
  } finally {
    setBusy(false);
    placeFocus();
  }
  return ok;
}

// Reads the disc again; calls that come while a read runs fold into one more.
// Resolves once the page shows a read made after the call.
function refresh() {
  if (state.refreshing) {
    state.refreshAgain = true;
    return state.refreshing;
  }
  state.refreshing = readDisc();
  return state.refreshing;
}

async function readDisc() {
  document.body.dataset.refreshing = 'true';
  try {
    do {
      state.refreshAgain = false;
      // A recorder that left has no disc to read: its last one stays, greyed.
      if (state.gone) break;
      try {
        const answer = await request('/api/disc');
        // The stream starts after the news this read holds, so that none is lost in between.
        if (connection.lastId === null && answer.eventId) connection.lastId = answer.eventId;
        const previous = state.disc;
        state.disc = answer.doc;
        state.version = answer.version;
        state.view = answer.view;
        followEdits(previous, state.disc);
        showError('');
      } catch (error) {
        if (error.status === undefined) {
          connectionLost(); // the last disc read stays, greyed
        } else {
          state.disc = null;
          state.version = '';
          followEdits(null, null);
          showError(error.message);
        }
      }
      render();
    } while (state.refreshAgain);
  } finally {
    state.refreshing = null;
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

// ---- titles, edited in place ----

// The full-width column names its width; the title column names none, so
// that the server puts the title where `dervo rename` would (kana and kanji
// in the full-width title), or "both". A track is named by its place now.
function titleRequest(editing, value) {
  const body = { title: value };
  if (editing.width === 'full') body.width = 'full';
  else if (editing.both) body.width = 'both';
  if (editing.command === 'rename') body.track = editing.number;
  return body;
}

const WIDTH_WORDS = { half: 'the half-width title', full: 'the full-width title', both: 'both titles' };

// The tool's own words for a title it would refuse, or '' (asked of the
// server, which checks as `dervo rename` does; nothing is written).
async function titleCheck(editing, value) {
  const body = titleRequest(editing, value);
  body.command = editing.command;
  const answer = await api('/api/check-title', body);
  return { problem: pageWords(answer.problem || ''), width: answer.width };
}

// The outcome of a title written: which title was set, and when the other
// one now reads otherwise, an offer to set it too.
function titleOutcome(editing, body, answer) {
  const owner = editing.command === 'rename' ? `Track ${body.track}` : 'The disc';
  const words = answer.width === 'both'
    ? `${owner}: both titles set`
    : `${owner}: ${WIDTH_WORDS[answer.width]} set to "${answer.title}"`;
  const other = answer.other;
  if (!other) return { words };
  const still = `${WIDTH_WORDS[other.width]} still reads "${other.title}"`;
  if (!other.canSet) return { words: `${words}; ${still} (it cannot hold this title)` };
  const again = { ...body, width: other.width, kana: other.width === 'half' && other.kana };
  return {
    words: `${words}; ${still}; set it too?`,
    offer: {
      label: `Set ${WIDTH_WORDS[other.width]} too`,
      run: async () => {
        await edit(editing.command === 'rename' ? '/api/rename' : '/api/title', again);
        return `${owner}: ${WIDTH_WORDS[other.width]} set too`;
      },
    },
  };
}

function titleOf(track, width) {
  return width === 'half' ? track.title : track.fullWidthTitle;
}

// After a read: an open editor and divide panel follow their track to where
// it stands now, and one whose track is gone closes, saying why and keeping
// nothing typed from the person's sight.
function followEdits(previous, disc) {
  const tracks = disc ? disc.tracks : [];
  if (state.dividing && !tracks.some((t) => t.id === state.dividing.id)) state.dividing = null;
  const editing = state.editing;
  if (!editing) return;
  if (editing.command === 'title') {
    if (!disc) state.editing = null;
    return;
  }
  const track = tracks.find((t) => t.id === editing.id);
  if (!track) {
    state.editing = null;
    const followed = previous && tracks.some((t) => previous.tracks.some((p) => p.id === t.id));
    const why = !disc
      ? 'the disc cannot be read now'
      : followed
        ? 'it was deleted or combined with another elsewhere'
        : 'the disc changed in a way this page cannot follow';
    notify({ number: editing.number }, `Track ${editing.number}${editing.name ? ` ("${editing.name}")` : ''} is gone: ${why}. ` +
      `The title you were typing, "${editing.value}", was not written.`, 'error');
    return;
  }
  const notes = [];
  if (track.number !== editing.number) notes.push(`moved elsewhere: it is track ${track.number} now`);
  const title = titleOf(track, editing.width);
  if (title !== editing.seen) notes.push(`renamed elsewhere to "${title}"; Enter writes yours`);
  if (notes.length) editing.note = { text: `This track was ${notes.join(', and ')}.`, kind: 'info' };
  editing.number = track.number;
  editing.seen = title;
}

function openEditor(field, editing) {
  state.editing = editing;
  field.textContent = '';
  const input = element('input', { className: 'title-input', 'aria-label': field.dataset.label });
  input.value = editing.value;
  const problem = element('span', { className: 'problem', role: 'status' });
  const note = element('span', { className: `editor-note notice-${editing.note ? editing.note.kind : 'info'}` });
  note.textContent = editing.note ? editing.note.text : '';
  note.hidden = !editing.note;
  let bothBox = null;
  const where = element('span', { className: 'title-where' });
  field.append(input);
  if (editing.width === 'half') {
    bothBox = element('input', { type: 'checkbox', className: 'both' });
    bothBox.checked = !!editing.both;
    field.append(element('label', { className: 'both-label' }, [bothBox, ' both widths']));
  }
  field.append(where, problem, note);

  let asked = 0;
  const keep = () => {
    editing.value = input.value;
    editing.both = bothBox ? bothBox.checked : false;
    editing.start = input.selectionStart;
    editing.end = input.selectionEnd;
  };
  const check = async () => {
    const mine = ++asked;
    keep();
    try {
      const { problem: words, width } = await titleCheck(editing, input.value);
      if (mine === asked) {
        problem.textContent = words;
        where.textContent = words || !input.value ? '' : `Goes to ${WIDTH_WORDS[width]}.`;
      }
      return words;
    } catch (error) {
      if (mine === asked) problem.textContent = error.message;
      return error.message;
    }
  };
  input.addEventListener('input', check);
  input.addEventListener('select', keep);
  input.addEventListener('keyup', keep);
  if (bothBox) bothBox.addEventListener('change', check);
  input.addEventListener('keydown', async (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      state.editing = null;
      state.focusAfter = editing.key;
      render();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (state.busy) return;
      const words = await check();
      if (words) return; // refused before anything is sent
      const body = titleRequest(editing, input.value);
      const rename = editing.command === 'rename';
      state.focusAfter = editing.key;
      editing.note = null;
      await act(
        async () => {
          const answer = await edit(rename ? '/api/rename' : '/api/title', body);
          if (state.editing === editing) state.editing = null;
          return titleOutcome(editing, body, answer);
        },
        rename ? { id: editing.id, number: editing.number } : 'disc',
        'editor',
      );
    }
  });
  if (editing.value) check();
  if (field.isConnected) focusEditor(); // a redraw focuses it once the row is in the page
}

// Gives the open editor the focus back, with the caret where it was.
function focusEditor() {
  const editing = state.editing;
  const input = editing && editing.focus ? document.querySelector(`[data-key="${editing.key}"] input.title-input`) : null;
  if (!input) return;
  input.focus();
  const end = input.value.length;
  input.setSelectionRange(Math.min(editing.start ?? end, end), Math.min(editing.end ?? end, end));
}

// A title shown, edited in place on a click or Enter; `props` name it:
// {command, width, label} and a track's {id, number}.
function editableTitle(field, text, props) {
  const key = `${props.command}:${props.id ?? 'disc'}:${props.width}`;
  Object.assign(field.dataset, { command: props.command, width: props.width, label: props.label, key });
  field.classList.add('editable');
  field.tabIndex = 0;
  field.textContent = text;
  const off = writeProtected();
  field.setAttribute('aria-disabled', String(off));
  field.dataset.hint = 'Click or press Enter to rename';
  field.title = field.dataset.hint;
  markProtected(field);
  const start = (event) => {
    if (field.querySelector('input') || state.busy || state.offline || state.gone || writeProtected()) return;
    if (event.type === 'keydown' && event.key !== 'Enter' && event.key !== 'F2') return;
    event.preventDefault();
    openEditor(field, { ...props, key, name: props.name, seen: text, value: text, both: false, focus: true, note: null });
  };
  field.onclick = start;
  field.onkeydown = start;
  if (state.editing && state.editing.key === key && !off) openEditor(field, state.editing);
}

// ---- the disc ----

function renderDisc(disc) {
  const widthName = (full) => (full ? 'full-width' : 'half-width');
  editableTitle($('disc-title'), disc ? disc.title : '', { command: 'title', width: 'half', label: `The ${widthName(false)} disc title` });
  editableTitle($('disc-full-title'), disc ? disc.fullWidthTitle : '', { command: 'title', width: 'full', label: `The ${widthName(true)} disc title` });
  $('protected-reason').hidden = !writeProtected();
  $('disc-format').textContent = disc ? disc.recordingWords || 'unknown' : '';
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
      if (!writeProtected()) openDivide(track, formatTime(Math.min(Math.max(at, 0), track.durationMs - 1)));
    });
    map.append(segment);
  }
  const free = element('div', { className: 'segment free', title: `free: ${disc.freeSpace.duration}` });
  free.style.width = `${(100 * disc.freeSpace.durationMs) / whole}%`;
  map.append(free);
}

// ---- the tracks ----

// A button of the page's own; `key` keeps the focus on it over a redraw, and
// one that `edits` the disc is off on a write-protected one.
function actionButton(label, text, handler, props = {}, key = '', edits = false) {
  const dataset = { action: 'true', hint: label, ...(key ? { key } : {}), ...(edits ? { edits: 'true' } : {}) };
  return element('button', { type: 'button', 'aria-label': label, title: label, dataset, onclick: handler, ...props, text });
}

function trackAt(number) {
  return state.disc ? state.disc.tracks.find((t) => t.number === number) : null;
}

function placeOf(track) {
  return { id: track.id, number: track.number };
}

function moveTrack(from, to) {
  const track = trackAt(from);
  if (!track) return false;
  state.focusAfter = `handle:${track.id}`;
  return act(async () => {
    await edit('/api/move', { from, to });
    return `Track ${from} moved to place ${to}`;
  }, placeOf(track));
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
    dataset: { edits: 'true', key: `handle:${track.id}` },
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
    if (state.busy || handle.disabled || event.button !== 0) return;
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
  const titled = { command: 'rename', id: track.id, number: track.number, name: track.title || track.fullWidthTitle };
  editableTitle(title, track.title, { ...titled, width: 'half', label: `The half-width title of track ${track.number}` });
  editableTitle(fullTitle, track.fullWidthTitle, { ...titled, width: 'full', label: `The full-width title of track ${track.number}` });
  const n = track.number;
  const key = (name) => `${name}:${track.id}`;
  // A play of "track 3" names the track by its place, as the page shows it.
  const deck = (path, words) => act(async () => {
    await edit(path, { track: n });
    return words;
  }, placeOf(track));
  const actions = actionCell(n, [
    actionButton(`Play track ${n}`, '▶', () => deck('/api/play', `Playing track ${n}`), { className: 'play' }, key('play')),
    actionButton(`Go to track ${n}`, 'Go to', () => deck('/api/seek', `At the start of track ${n}`), {}, key('seek')),
    actionButton(`Divide track ${n}`, 'Divide…', () => openDivide(track, ''), {}, key('divide'), true),
    actionButton(`Combine track ${n} with the next`, 'Join next', () => combine(track), n === count ? { 'data-never': 'true', disabled: 'disabled' } : {}, key('combine'), true),
    actionButton(`Delete track ${n}`, 'Delete…', () => confirmDelete(track), { className: 'danger' }, key('delete'), true),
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
  for (const button of buttons) if (!button.dataset.key) button.dataset.key = button.getAttribute('aria-label');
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
      await edit('/api/divide', { track: track.number, at, dryRun: true });
      await edit('/api/divide', { track: track.number, at });
      state.dividing = null;
      return `Track ${track.number} divided at ${at}: its second part is track ${track.number + 1}`;
    }, placeOf(track));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') divide();
    if (event.key === 'Escape') closeDivide();
  });
  const cell = element('td', { colspan: '9' }, [
    element('label', { text: `Divide track ${track.number} (${track.duration}) at ` }, [input]),
    bar,
    actionButton(`Divide track ${track.number} now`, 'Divide', divide, {}, `divide-now:${track.id}`, true),
    actionButton('Cancel dividing', 'Cancel', closeDivide, {}, `divide-cancel:${track.id}`),
  ]);
  return element('tr', { className: 'divide-row' }, [cell]);
}

function openDivide(track, at) {
  state.dividing = { id: track.id, at };
  render();
  const input = document.querySelector('.divide-at');
  if (input) input.focus();
}

function closeDivide() {
  state.dividing = null;
  render();
}

function combine(track) {
  const first = track.number;
  return act(async () => {
    await edit('/api/combine', { first, second: first + 1, dryRun: true });
    await edit('/api/combine', { first, second: first + 1 });
    return `Tracks ${first} and ${first + 1} combined`;
  }, placeOf(track));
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
    if (answer !== 'delete') return;
    act(async () => {
      await edit('/api/delete', { track: track.number });
      return `Track ${track.number} deleted`;
    }, placeOf(track));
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
    if (answer !== 'erase' || text.value.trim() !== 'erase') return;
    act(async () => {
      await edit('/api/erase', { yes: true });
      return 'The disc is erased';
    }, 'tracks');
  });
}

function renderTracks(disc) {
  const body = document.querySelector('#tracks tbody');
  const rows = document.createDocumentFragment();
  const tracks = disc ? disc.tracks : [];
  for (const track of tracks) {
    rows.append(trackRow(track, tracks.length));
    if (state.dividing && state.dividing.id === track.id) rows.append(divideRow(track));
  }
  body.replaceChildren(rows);
  $('no-tracks').hidden = !disc || tracks.length > 0;
}

// ---- the deck and its live status ----

function renderStatus() {
  const status = state.status;
  // As `dervo status` says it: stopped, playing, paused, recording or no disc.
  const what = status && (status.state || `status 0x${status.status.toString(16).padStart(2, '0').toUpperCase()}`);
  $('status').textContent = status ? `Track ${status.track} at ${status.position}, ${what}` : '';
  for (const row of document.querySelectorAll('tr[data-track]')) {
    row.classList.toggle('current', !!status && Number(row.dataset.track) === status.track);
  }
}

// The recorder picker: each recorder by its name and what the transport knows
// of it (bus and address, or its disc file), so that two alike can be told
// apart; read from the server unless the "devices" news brought the list.
async function renderDevices(news = null) {
  const select = $('device');
  let doc = news;
  if (!doc) {
    try {
      doc = await api('/api/devices');
    } catch (error) {
      doc = null;
    }
  }
  if (doc) state.devices = doc;
  const devices = state.devices ? [...state.devices.devices] : [];
  const current = (state.devices && (state.devices.device || state.devices.gone)) || (state.disc && state.disc.device) || select.value;
  if (current && !devices.some((d) => d.name === current)) devices.unshift({ name: current, where: state.gone === current ? 'gone' : '' });
  select.replaceChildren(...devices.map((d) =>
    element('option', { value: d.name, text: d.where ? `${d.name} (${d.where})` : d.name })));
  select.value = current;
  select.dataset.count = String(devices.length);
  select.disabled = devices.length < 2 || state.busy || state.offline;
}

// The news of the recorders: one that left greys the page and says so; one
// that is held again (back, or another) is read and shown.
function followDevices(doc) {
  const gone = doc.device ? null : doc.gone;
  if (gone) {
    state.gone = gone;
    document.body.classList.add('gone');
    $('recorder-gone').textContent = `The recorder ${gone} is gone: it was unplugged or switched off. The disc as ` +
      'last read is shown greyed; the page opens the recorder again when it comes back' +
      (doc.problem ? `, but it could not be opened: ${pageWords(doc.problem)}` : '.');
    $('recorder-gone').hidden = false;
    setBusy(state.busy);
    render();
  } else if (state.gone && doc.device) {
    state.gone = null;
    state.version = ''; // another recorder may be held now: read its disc whatever its version
    document.body.classList.remove('gone');
    $('recorder-gone').hidden = true;
    setBusy(state.busy);
    refresh();
  }
  renderDevices(doc);
}

// The batch title import: the file's text is sent with its format and
// options; the server plans it against the disc (and plans it again to apply).

const FORMAT_OF_EXTENSION = { txt: 'text', csv: 'csv', tsv: 'tsv', json: 'json', cue: 'cue' };

function importBody() {
  return {
    text: state.importText,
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
  $('import-apply').disabled = state.importing || plan.problems.length > 0 || changes === 0 || writeProtected();
}

// Plans the file again, as its options now say; after an apply, with
// `keepOutcome`, the apply's outcome stays shown over the plan made after it.
async function planImport({ keepOutcome = false } = {}) {
  if (!keepOutcome) $('import-outcome').textContent = '';
  $('import-apply').disabled = true;
  if (state.importText === null) return;
  try {
    renderPlan(await api('/api/import/plan', importBody()));
    if (state.notice && state.notice.place === 'import') state.notice = null;
    renderNotices();
  } catch (error) {
    $('import-summary').textContent = '';
    $('import-problems').replaceChildren();
    $('import-plan').hidden = true;
    notify('import', error.message, 'error');
  }
}

async function readImportFile() {
  const file = $('import-file').files[0];
  state.importText = null;
  if (!file) return;
  const extension = (file.name.split('.').pop() || '').toLowerCase();
  if (FORMAT_OF_EXTENSION[extension]) $('import-format').value = FORMAT_OF_EXTENSION[extension];
  try {
    state.importText = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
  } catch (error) {
    notify('import', `${file.name} is not UTF-8 text`, 'error');
    return;
  }
  await planImport();
}

async function applyImport() {
  if (state.importing || state.importText === null) return;
  state.importing = true;
  $('import-apply').disabled = true;
  $('import-progress').hidden = false;
  $('import-progress').value = 0;
  $('import-outcome').textContent = '';
  const ok = await act(async () => {
    const { outcome } = await edit('/api/import/apply', importBody());
    const written = outcome.written.length;
    $('import-outcome').textContent = outcome.failure
      ? `${written} title(s) written, then: ${outcome.failure.message}`
      : `${written} title(s) written.`;
    if (outcome.failure) throw new Error(outcome.failure.message);
    return `${written} title(s) written`;
  }, 'import');
  state.importing = false;
  $('import-progress').hidden = true;
  if (ok) await planImport({ keepOutcome: true });
  else $('import-apply').disabled = false;
}

function showImportProgress(progress) {
  if (!state.importing) return;
  $('import-progress').max = Math.max(progress.total, 1);
  $('import-progress').value = progress.done;
  $('import-outcome').textContent = progress.next
    ? `Writing ${progress.done + 1} of ${progress.total}: ${progress.next.owner} (${progress.next.width})`
    : `${progress.done} of ${progress.total} written`;
}

// The notice of the last action beside its control: a track's in a row
// below the track (where it stood, when it is gone), the others in their
// section.
function renderNotices() {
  for (const old of document.querySelectorAll('.notice-row')) old.remove();
  for (const id of ['deck-notice', 'disc-notice', 'tracks-notice', 'import-notice']) {
    $(id).textContent = '';
    $(id).hidden = true;
  }
  const notice = state.notice;
  if (!notice) return;
  const text = element('p', { className: `notice notice-${notice.kind}` }, [element('span', { className: 'notice-text', text: notice.text })]);
  if (notice.offer) {
    // One button takes up the offer; it stays until the next outcome.
    const { offer } = notice;
    text.append(' ', actionButton(offer.label, offer.label, () => act(offer.run, notice.place), {}, 'offer', true));
  }
  const place = notice.place;
  if (typeof place === 'object' && place !== null) {
    const rows = [...document.querySelectorAll('#tracks tbody tr[data-track]')];
    const tracks = state.disc ? state.disc.tracks : [];
    const index = tracks.findIndex((t) => t.id === place.id);
    const cell = element('td', { colspan: '9' }, [text]);
    const row = element('tr', { className: 'notice-row', dataset: { notice: 'true' } }, [cell]);
    if (index >= 0 && rows[index]) {
      // Below the track, and below its divide panel when it is open.
      const after = rows[index].nextElementSibling && rows[index].nextElementSibling.classList.contains('divide-row')
        ? rows[index].nextElementSibling
        : rows[index];
      after.after(row);
      return;
    }
    if (rows.length) {
      const at = Math.min(Math.max(place.number, 1), rows.length + 1);
      if (at <= rows.length) rows[at - 1].before(row);
      else rows[rows.length - 1].after(row);
      return;
    }
  }
  const id = `${typeof place === 'string' && place !== 'editor' ? place : 'tracks'}-notice`;
  $(id).replaceChildren(text);
  $(id).hidden = false;
}

// Draws the page anew; the focus stays where it was (a change from another
// tab takes no one's keyboard), or goes where the last change asked.
function render() {
  const disc = state.disc;
  const active = document.activeElement;
  const owner = active && active.closest ? active.closest('[data-key]') : null;
  const focused = owner ? owner.dataset.key : null;
  if (state.editing) state.editing.focus = focused === state.editing.key;
  renderDisc(disc);
  renderTracks(disc);
  renderStatus();
  renderNotices();
  state.focusAfter = state.focusAfter || focused;
  setBusy(state.busy);
  if (state.editing && state.editing.focus) {
    state.focusAfter = null;
    focusEditor();
  } else {
    placeFocus();
  }
  // What the tests wait for: the version drawn, and no read of the disc under way.
  document.body.dataset.version = state.version;
}

// Puts the focus where the last change asked, once its control takes it
// again (a button is off while the page is busy).
function placeFocus() {
  const key = state.focusAfter;
  if (!key) return;
  const target = document.querySelector(`[data-key="${key}"]`);
  if (target && target.disabled && state.busy) return;
  state.focusAfter = null;
  if (target && !target.disabled) target.focus();
  // What had the focus is gone (a deleted track's button): the table takes it,
  // not the page's body.
  else if (document.activeElement === document.body) $('tracks-region').focus();
}

// The event stream: live updates while it is open; when it closes, the
// server is gone, and the page tries again by itself.
// `lastId` is the number of the last news the page has: a new stream starts after it.
const connection = { events: null, retry: null, tries: 0, lastId: null };

function showConnection(text) {
  $('connection').textContent = text;
  $('connection').hidden = !text;
}

function connectionLost() {
  if (connection.events) {
    connection.events.close();
    connection.events = null;
  }
  document.body.classList.remove('live');
  if (!state.offline) {
    state.offline = true;
    document.body.classList.add('offline');
    showConnection('The server has stopped: dervo serve is not running. The disc as last read is shown greyed; ' +
      'the page connects again by itself when the server is back.');
    setBusy(state.busy);
  }
  if (!connection.retry) connection.retry = setTimeout(probe, Math.min(500 * 2 ** connection.tries, 4000));
}

// Asks whether a server answers again, and whether it takes this page.
async function probe() {
  connection.retry = null;
  connection.tries += 1;
  let response = null;
  try {
    response = await fetch('/api/status', { credentials: 'same-origin' });
  } catch (error) {
    response = null;
  }
  if (response && response.status === 403) {
    showConnection('A server answers here again, but it does not take this page: each run of dervo serve has a ' +
      'token of its own. Open the address it printed, with its token; this page follows once that is done.');
  }
  if (!response || response.status === 403) {
    connectionLost();
    return;
  }
  connection.tries = 0;
  state.offline = false;
  state.version = ''; // the server may hold another disc now: read it whatever its version
  state.view = null;
  document.body.classList.remove('offline');
  showConnection('');
  setBusy(state.busy);
  await listen();
}

// Live updates; resolves once the stream is open and the page shows the disc
// of its latest version.
function listen() {
  let ready;
  const listening = new Promise((resolve) => {
    ready = resolve;
  });
  const after = connection.lastId;
  const events = new EventSource(after ? `/api/events?after=${encodeURIComponent(after)}` : '/api/events');
  connection.events = events;
  // Each piece of news, with the number the next stream starts after.
  const on = (kind, handle) => events.addEventListener(kind, (event) => {
    if (event.lastEventId) connection.lastId = event.lastEventId;
    return handle(JSON.parse(event.data));
  });
  on('disc', async (news) => {
    if (String(news.version) !== state.version || String(news.view) !== state.view) await refresh();
    ready();
  });
  on('status', (status) => {
    state.status = status;
    renderStatus();
  });
  on('import', showImportProgress);
  on('devices', followDevices);
  // The news this page missed is lost: it reads everything again.
  on('resync', async () => {
    state.version = '';
    await Promise.all([refresh(), renderDevices()]);
    ready();
  });
  events.addEventListener('open', () => {
    document.body.classList.add('live');
    // A stream that starts after what the page read sends only what is new.
    if (after) ready();
  });
  events.addEventListener('error', () => {
    if (connection.events === events) connectionLost();
    ready();
  });
  return listening;
}

// A control of the deck: the same whatever the disc shows.
function deckButton(id, path, body, words) {
  $(id).onclick = () => act(async () => {
    await api(path, body);
    return words;
  }, 'deck');
}

async function start() {
  // The token came in the address once; from now on the cookie carries it.
  if (window.location.search) window.history.replaceState(null, '', '/');
  deckButton('play', '/api/play', {}, 'Playing');
  deckButton('stop', '/api/stop', {}, 'Stopped');
  deckButton('power-on', '/api/power', { power: 'on' }, 'Powered on');
  deckButton('power-off', '/api/power', { power: 'off' }, 'Powered off');
  deckButton('eject', '/api/eject', {}, 'Ejected');
  $('erase').dataset.edits = 'true';
  // A tab redrawn while in the background could not take the focus: the
  // editor gets it back when the person returns.
  window.addEventListener('focus', () => {
    if (document.activeElement === document.body) focusEditor();
  });
  $('erase').onclick = confirmErase;
  $('import-file').onchange = readImportFile;
  for (const id of ['import-format', 'import-width', 'import-partial']) $(id).onchange = () => planImport();
  $('import-apply').onclick = applyImport;
  $('device').onchange = () => act(async () => {
    await api('/api/device', { name: $('device').value });
    return `Now ${$('device').value}`;
  }, 'deck');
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
