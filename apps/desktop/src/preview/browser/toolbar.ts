// The device toolbar added to a preview copy's launch page, so the person can look at the course
// at desktop, tablet and phone sizes in the browser.
import {
  DEVICE_LABELS,
  ORIENTATION_LABELS,
  PREVIEW_DEVICES,
  PREVIEW_ORIENTATIONS,
  orientationOnSelect,
  previewDeviceSize,
  type DeviceSize,
  type PreviewDevice,
  type PreviewOrientation,
} from './devices';

export const NO_LAUNCH_PAGE = 'The preview copy has no launch page.';
export const UNEXPECTED_SHAPE =
  'The preview launch page is not in the expected shape, so the device toolbar was not added.';
export const TOOLBAR_PRESENT = 'The preview launch page already has a device toolbar.';
export const DEVICE_STORAGE_PREFIX = 'dunmarrow.preview-device.v1:';

const PREVIEW_META = '<meta name="dunmarrow-preview" content="1">';
const HEAD_END = '</head>';
const COURSE_ELEMENT = '<main id="course" aria-label="Course"></main>';
const BODY_END = '</body>';

export interface DeviceToolbarConfig {
  key: string;
  devices: PreviewDevice[];
  orientations: PreviewOrientation[];
  labels: Record<PreviewDevice, string>;
  sizes: Record<'desktop' | 'tablet' | 'phone', Record<PreviewOrientation, DeviceSize>>;
  orientationOnSelect: Record<PreviewDevice, Record<PreviewOrientation, PreviewOrientation>>;
}

export function deviceToolbarConfig(doc: unknown): DeviceToolbarConfig {
  const id = (doc as { id?: unknown } | undefined)?.id;
  const sizes = {} as DeviceToolbarConfig['sizes'];
  for (const device of ['desktop', 'tablet', 'phone'] as const) {
    sizes[device] = {
      landscape: previewDeviceSize(device, 'landscape', doc)!,
      portrait: previewDeviceSize(device, 'portrait', doc)!,
    };
  }
  const select = {} as DeviceToolbarConfig['orientationOnSelect'];
  for (const device of PREVIEW_DEVICES) {
    select[device] = {
      landscape: orientationOnSelect(device, 'landscape'),
      portrait: orientationOnSelect(device, 'portrait'),
    };
  }
  return {
    key: DEVICE_STORAGE_PREFIX + (typeof id === 'string' ? id : ''),
    devices: [...PREVIEW_DEVICES],
    orientations: [...PREVIEW_ORIENTATIONS],
    labels: { ...DEVICE_LABELS },
    sizes,
    orientationOnSelect: select,
  };
}

/** JSON that can never close its script element. */
export function scriptSafeJson(value: unknown): string {
  return JSON.stringify(value).replace(
    /[<>&\u2028\u2029]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function deviceToolbarMarkup(): string {
  const devices = PREVIEW_DEVICES.map(
    (d) =>
      `<button type="button" data-preview-device="${d}" aria-pressed="false">${escapeHtml(DEVICE_LABELS[d])}</button>`,
  ).join('');
  const orientations = PREVIEW_ORIENTATIONS.map(
    (o) =>
      `<button type="button" data-preview-orientation="${o}" aria-pressed="false">${escapeHtml(ORIENTATION_LABELS[o])}</button>`,
  ).join('');
  return (
    '<aside id="preview-device-toolbar" aria-label="Preview device" data-preview-device-toolbar>' +
    '<div id="preview-device-controls">' +
    `<div role="group" aria-label="Device size">${devices}</div>` +
    `<div role="group" aria-label="Orientation" data-preview-orientation-group hidden>${orientations}</div>` +
    '<p id="preview-device-size" role="status" data-preview-device-size></p>' +
    '<button type="button" data-preview-toolbar-hide aria-expanded="true" aria-controls="preview-device-controls">Hide toolbar</button>' +
    '</div>' +
    '<button type="button" data-preview-toolbar-show aria-expanded="false" aria-controls="preview-device-controls" hidden>Show toolbar</button>' +
    '</aside>'
  );
}

export const DEVICE_TOOLBAR_STYLE = `<style id="preview-device-style">
#preview-device-toolbar { order: -3; flex: none; background: #f4f6fa; color: #172033; border-bottom: 1px solid #c9d0dc; padding: 6px 12px; font-size: 14px; }
#preview-device-controls { display: flex; flex-wrap: wrap; align-items: center; gap: 6px 14px; }
#preview-device-controls [role="group"] { display: flex; gap: 4px; }
#preview-device-controls [role="group"][hidden] { display: none; }
#preview-device-toolbar button { border: 1px solid #8b96a8; border-radius: 4px; background: #ffffff; color: #172033; cursor: pointer; }
#preview-device-toolbar button[aria-pressed="true"] { background: #172033; color: #ffffff; border-color: #172033; }
#preview-device-size { margin: 0; font-variant-numeric: tabular-nums; }
#preview-device-toolbar [data-preview-toolbar-hide] { margin-left: auto; border: none; background: none; color: #215ac7; text-decoration: underline; }
#preview-device-toolbar[data-hidden] { padding: 0; border: none; background: none; }
#preview-device-toolbar[data-hidden] #preview-device-controls { display: none; }
#preview-device-toolbar [data-preview-toolbar-show] { position: fixed; top: 0; left: 50%; transform: translateX(-50%); z-index: 2147483646; border-radius: 0 0 6px 6px; }
#preview-device-toolbar [data-preview-toolbar-show][hidden] { display: none; }
#preview-device-stage { position: relative; flex: 1 1 auto; min-height: 0; display: flex; }
#preview-device-stage > #course { flex: 1 1 auto; width: 100%; height: 100%; }
#preview-device-stage[data-preview-framed] { overflow: hidden; background: #d5d9e0; display: block; }
#preview-device-stage[data-preview-framed] > #course { position: absolute; left: 50%; top: 50%; flex: none; transform-origin: 50% 50%; box-shadow: 0 0 0 1px rgba(23, 32, 51, 0.35); background: #ffffff; }
@media (prefers-color-scheme: dark) {
  #preview-device-toolbar { background: #1d2330; color: #e8ecf3; border-bottom-color: #3b4456; }
  #preview-device-toolbar button { background: #2a3142; color: #e8ecf3; border-color: #5b667c; }
  #preview-device-toolbar button[aria-pressed="true"] { background: #e8ecf3; color: #172033; }
  #preview-device-toolbar [data-preview-toolbar-hide] { background: none; color: #9dbbff; }
  #preview-device-stage[data-preview-framed] { background: #11151d; }
}
@media (forced-colors: active) {
  #preview-device-toolbar button[aria-pressed="true"] { outline: 2px solid CanvasText; }
}
</style>
`;

/** The classic script that runs the toolbar once the page has loaded. */
export const DEVICE_TOOLBAR_SCRIPT = `(function () {
  'use strict';
  var configElement = document.getElementById('preview-device-config');
  var toolbar = document.getElementById('preview-device-toolbar');
  var stage = document.getElementById('preview-device-stage');
  var course = document.getElementById('course');
  if (!configElement || !toolbar || !stage || !course) return;
  var config = JSON.parse(configElement.textContent);
  var sizeText = document.getElementById('preview-device-size');
  var orientationGroup = toolbar.querySelector('[data-preview-orientation-group]');
  var hideButton = toolbar.querySelector('[data-preview-toolbar-hide]');
  var showButton = toolbar.querySelector('[data-preview-toolbar-show]');
  var state = { device: 'fit', orientation: 'landscape', hidden: false };
  try {
    var stored = window.localStorage.getItem(config.key);
    if (typeof stored === 'string' && stored.length < 500) {
      var parsed = JSON.parse(stored);
      if (parsed && config.devices.indexOf(parsed.device) >= 0 && config.orientations.indexOf(parsed.orientation) >= 0) {
        state = { device: parsed.device, orientation: parsed.orientation, hidden: parsed.hidden === true };
      }
    }
  } catch (e) {}
  function layout() {
    var label = config.labels[state.device];
    if (state.device === 'fit') {
      stage.removeAttribute('data-preview-framed');
      course.style.width = '';
      course.style.height = '';
      course.style.transform = '';
      sizeText.textContent = label + ' \\u00b7 ' + stage.clientWidth + ' \\u00d7 ' + stage.clientHeight;
      return;
    }
    var size = config.sizes[state.device][state.orientation];
    var scale = Math.min(1, (stage.clientWidth - 32) / size.width, (stage.clientHeight - 32) / size.height);
    if (!(scale > 0)) scale = 1;
    stage.setAttribute('data-preview-framed', '');
    course.style.width = size.width + 'px';
    course.style.height = size.height + 'px';
    course.style.transform = 'translate(-50%, -50%) scale(' + scale + ')';
    var text = label + ' \\u00b7 ' + size.width + ' \\u00d7 ' + size.height;
    if (scale < 1) text += ' \\u00b7 shown at ' + Math.round(scale * 100) + '%';
    sizeText.textContent = text;
  }
  function render() {
    var buttons = toolbar.querySelectorAll('[data-preview-device]');
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].setAttribute('aria-pressed', buttons[i].getAttribute('data-preview-device') === state.device ? 'true' : 'false');
    }
    var turns = toolbar.querySelectorAll('[data-preview-orientation]');
    for (var j = 0; j < turns.length; j++) {
      turns[j].setAttribute('aria-pressed', turns[j].getAttribute('data-preview-orientation') === state.orientation ? 'true' : 'false');
    }
    orientationGroup.hidden = state.device === 'fit';
    if (state.hidden) toolbar.setAttribute('data-hidden', '');
    else toolbar.removeAttribute('data-hidden');
    showButton.hidden = !state.hidden;
    hideButton.setAttribute('aria-expanded', state.hidden ? 'false' : 'true');
    toolbar.setAttribute('data-preview-active-device', state.device);
    toolbar.setAttribute('data-preview-active-orientation', state.orientation);
    layout();
  }
  toolbar.addEventListener('click', function (event) {
    var button = event.target && event.target.closest ? event.target.closest('button') : null;
    if (!button || !toolbar.contains(button)) return;
    var focus = null;
    if (button.hasAttribute('data-preview-device')) {
      var device = button.getAttribute('data-preview-device');
      if (config.devices.indexOf(device) < 0) return;
      state.orientation = config.orientationOnSelect[device][state.orientation];
      state.device = device;
    } else if (button.hasAttribute('data-preview-orientation')) {
      var orientation = button.getAttribute('data-preview-orientation');
      if (config.orientations.indexOf(orientation) < 0) return;
      state.orientation = orientation;
    } else if (button.hasAttribute('data-preview-toolbar-hide')) {
      state.hidden = true;
      focus = showButton;
    } else if (button.hasAttribute('data-preview-toolbar-show')) {
      state.hidden = false;
      focus = hideButton;
    } else {
      return;
    }
    try {
      window.localStorage.setItem(config.key, JSON.stringify({ device: state.device, orientation: state.orientation, hidden: state.hidden }));
    } catch (e) {}
    render();
    if (focus) focus.focus();
  });
  if (typeof ResizeObserver === 'function') new ResizeObserver(layout).observe(stage);
  else window.addEventListener('resize', layout);
  render();
})();`;

function countOf(text: string, part: string): number {
  let n = 0;
  for (let at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.length)) n += 1;
  return n;
}

/** A copy of the files with the launch page carrying the device toolbar. */
export function addDeviceToolbar(files: Map<string, Uint8Array>, doc: unknown): Map<string, Uint8Array> {
  const index = files.get('index.html');
  if (!index) throw new Error(NO_LAUNCH_PAGE);
  const page = new TextDecoder('utf-8', { fatal: true }).decode(index);
  for (const marker of [PREVIEW_META, HEAD_END, COURSE_ELEMENT, BODY_END]) {
    if (countOf(page, marker) !== 1) throw new Error(UNEXPECTED_SHAPE);
  }
  if (page.includes('data-preview-device-toolbar')) throw new Error(TOOLBAR_PRESENT);
  const stage = `${deviceToolbarMarkup()}<div id="preview-device-stage" data-preview-device-stage>${COURSE_ELEMENT}</div>`;
  const tail =
    `<script id="preview-device-config" type="application/json">${scriptSafeJson(deviceToolbarConfig(doc))}</script>\n` +
    `<script>\n${DEVICE_TOOLBAR_SCRIPT}\n</script>\n`;
  const next = page
    .replace(HEAD_END, () => DEVICE_TOOLBAR_STYLE + HEAD_END)
    .replace(COURSE_ELEMENT, () => stage)
    .replace(BODY_END, () => tail + BODY_END);
  const out = new Map(files);
  out.set('index.html', new TextEncoder().encode(next));
  return out;
}
