// "index.html" of web and preview packages: the course plays without an LMS, and a web
// package keeps each learner's place in that learner's browser.
import { FONT_STYLESHEET } from '../fonts/names';
import { FALLBACK_TEXT, PAGE_FAILURE, safeJson, validLanguage } from '../package/launch';
import type { PublishDocument } from '../types';

export const WEB_RESUME_PREFIX = 'dunmarrow.web.v1:';
export const RESUME_UNAVAILABLE =
  'Resume is unavailable in this browser. You can continue; progress is kept only for this session.';
export const PREVIEW_BANNER_TEXT =
  'Preview copy from Pelmar. This is not a published course: progress is not saved, and edits you make after opening it are not shown until you open it in the browser again.';
export const RESUME_LIMITS = { suspendDataChars: 65536, locationChars: 4096, storedChars: 100000 } as const;

export interface WebLaunchOptions {
  preview: boolean;
  fontStylesheet: boolean;
}

function escapeAttr(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * The launch module's body as an async function of the page globals, so tests can run it against
 * stand-ins. The page calls it with the real window, document and storage.
 */
export function webLaunchScript(preview: boolean): string {
  const config = {
    preview,
    prefix: WEB_RESUME_PREFIX,
    unavailable: RESUME_UNAVAILABLE,
    pageFailure: PAGE_FAILURE,
    limits: RESUME_LIMITS,
  };
  return `async function dunmarrowWebLaunch(win, doc) {
  'use strict';
  var CONFIG = ${safeJson(config)};
  var LANGUAGE = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;
  var root = doc.documentElement;
  function showUnavailable() {
    var status = doc.getElementById('resume-status');
    if (!status || !status.hidden) return;
    status.textContent = CONFIG.unavailable;
    status.hidden = false;
  }
  function safeUri(uri) {
    if (typeof uri !== 'string' || uri === '' || uri.charAt(0) === '/' || uri.indexOf('\\\\') >= 0) return false;
    if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(uri)) return false;
    var segments = uri.split('/');
    for (var i = 0; i < segments.length; i++) {
      if (segments[i] === '' || segments[i] === '.' || segments[i] === '..') return false;
    }
    return true;
  }
  function folderAddress() {
    var href = String(win.location.href).split('#')[0].split('?')[0];
    return href.slice(0, href.lastIndexOf('/') + 1);
  }
  async function storageKey(course) {
    var bytes = new TextEncoder().encode(JSON.stringify(course));
    var digest = new Uint8Array(await win.crypto.subtle.digest('SHA-256', bytes));
    var hex = '';
    for (var i = 0; i < digest.length; i++) hex += (digest[i] < 16 ? '0' : '') + digest[i].toString(16);
    return CONFIG.prefix + hex;
  }
  function adoptable(record) {
    return !!record && typeof record === 'object' && !Array.isArray(record) && record.version === 1 &&
      typeof record.location === 'string' && record.location.length <= CONFIG.limits.locationChars &&
      typeof record.suspend === 'string' && record.suspend.length <= CONFIG.limits.suspendDataChars;
  }
  try {
    var data = doc.getElementById('course-data');
    var course = JSON.parse(data ? data.textContent : '');
    var runtime = await win.DunmarrowWebRuntime;
    if (!runtime || typeof runtime.createPlayer !== 'function' || typeof runtime.NullTrackingAdapter !== 'function') {
      throw new Error('The course player could not be loaded.');
    }
    if (!course || typeof course !== 'object' || Array.isArray(course) || typeof course.title !== 'string') {
      throw new Error('Invalid course document.');
    }
    var key = null;
    var location = '';
    var suspend = '';
    if (!CONFIG.preview) {
      try {
        key = await storageKey(course);
        var text = win.localStorage.getItem(key);
        if (typeof text === 'string' && text.length <= CONFIG.limits.storedChars) {
          var record = JSON.parse(text);
          if (adoptable(record)) {
            location = record.location;
            suspend = record.suspend;
          }
        }
      } catch (error) {
        key = null;
        showUnavailable();
      }
    }
    class LocalResume extends runtime.NullTrackingAdapter {
      constructor() {
        super();
        this.limits = { suspendDataChars: CONFIG.limits.suspendDataChars, locationChars: CONFIG.limits.locationChars };
      }
      getLocation() { return location; }
      setLocation(value) { location = String(value); }
      getSuspendData() { return suspend; }
      setSuspendData(value) { suspend = String(value); }
      commit() {
        if (key === null) return;
        try {
          win.localStorage.setItem(key, JSON.stringify({ version: 1, location: location, suspend: suspend }));
        } catch (error) {
          key = null;
          showUnavailable();
        }
      }
      terminate() { this.commit(); }
    }
    var base = folderAddress();
    var assets = function (asset) {
      if (!asset || asset.availability !== 'present' || !safeUri(asset.uri)) return null;
      // The document holds a URI reference; the package holds the file it decodes to.
      try {
        return base + asset.uri.split('/').map(function (s) { return encodeURIComponent(decodeURIComponent(s)); }).join('/');
      } catch (e) {
        return null;
      }
    };
    doc.title = CONFIG.preview ? 'Preview: ' + course.title : course.title;
    if (typeof course.language === 'string' && LANGUAGE.test(course.language)) root.setAttribute('lang', course.language);
    var player = runtime.createPlayer({ document: course, assets: assets, tracking: new LocalResume() });
    player.mount(doc.getElementById('course'));
    return player;
  } catch (error) {
    root.setAttribute('lang', 'en');
    var failure = doc.getElementById('launch-status');
    if (failure) {
      failure.textContent = CONFIG.pageFailure;
      failure.hidden = false;
    }
    try { win.console.error('Pelmar: ' + (error && error.message ? error.message : String(error))); } catch (e) {}
    return null;
  }
}`;
}

const PREVIEW_STYLE =
  '#preview-banner { order: -2; flex: none; background: #fff4d6; color: #3d2a00; padding: 8px 12px; border-bottom: 2px solid #8a5a00; font-size: 14px; line-height: 1.4; }\n';

export function webLaunchPage(doc: PublishDocument, options: WebLaunchOptions): string {
  const lang = validLanguage(doc?.language) ? ` lang="${escapeAttr(doc.language)}"` : '';
  const marker = options.preview ? '<meta name="dunmarrow-preview" content="1">\n' : '';
  const fonts = options.fontStylesheet ? `<link rel="stylesheet" href="${FONT_STYLESHEET}">\n` : '';
  const banner = options.preview
    ? `<aside id="preview-banner" aria-label="Preview notice" data-dunmarrow-preview><p style="margin: 0">${PREVIEW_BANNER_TEXT}</p></aside>\n`
    : '';
  return `<!DOCTYPE html>
<html${lang}>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
${marker}<title>Pelmar course</title>
${fonts}<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; }
body { font-family: system-ui, sans-serif; display: flex; flex-direction: column; }
#course { width: 100%; flex: 1 1 auto; min-height: 0; }
button { font: inherit; min-height: 32px; padding: 6px 10px; }
button:focus-visible { outline: 3px solid #215ac7; outline-offset: 2px; }
#launch-status, #launch-fallback { position: fixed; top: 16px; right: 16px; bottom: 16px; left: 16px; z-index: 2147483647; background: #ffffff; color: #8b1621; padding: 24px; border: 2px solid #8b1621; margin: 0; }
#launch-status[hidden], #launch-fallback[hidden] { display: none; }
#resume-status { order: -1; flex: none; margin: 0; background: #ffffff; color: #172033; padding: 8px; border-bottom: 1px solid #8b96a8; }
#resume-status[hidden] { display: none; }
${options.preview ? PREVIEW_STYLE : ''}</style>
</head>
<body>
${banner}<main id="course" aria-label="Course"></main>
<p id="launch-status" role="alert" hidden></p>
<p id="launch-fallback">${FALLBACK_TEXT}</p>
<script>document.getElementById('launch-fallback').hidden = true;</script>
<p id="resume-status" role="status" hidden></p>
<script id="course-data" type="application/json">${safeJson(doc)}</script>
<script src="./runtime.js"></script>
<script type="module">
${webLaunchScript(options.preview)}
dunmarrowWebLaunch(window, document);
</script>
</body>
</html>
`;
}
