// "index.html" and "course-data.js" of LMS packages.
import type { LmsStandard, PublishDocument } from '../types';
import { FONT_STYLESHEET } from '../fonts/names';
import { LMS_STANDARD_TABLE } from './standards';

const DATA_PREFIX = 'globalThis.DunmarrowCourseData = ';
const DATA_SUFFIX = ';\n';
const LANGUAGE = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;

export const FALLBACK_TEXT =
  'If this course does not start, upload the package to your learning system, or open its folder through a local web server.';
export const FILE_PAGE_FAILURE =
  'This course could not be opened from a folder on this computer. To view it, upload the package to your learning system, or open the folder through a local web server.';
export const PAGE_FAILURE = 'This course could not be opened. Check that the package is complete and try again.';
export const OFFLINE_LOG = 'Pelmar: no LMS found; using offline tracking.';
/** How long a launch waits for the LRS before the course starts without its saved state. */
export const LRS_WAIT_MS = 10_000;

export const NOT_FOUND_MESSAGES: Record<LmsStandard, string> = {
  scorm12: scormNotFound('API'),
  scorm2004: scormNotFound('API_1484_11'),
  xapi: 'No xAPI launch configuration was found. Discovery tried this window location search and href.',
  cmi5: 'No cmi5 launch configuration was found (requires same-origin endpoint and fetch, actor, activityId, and registration).',
};

function scormNotFound(property: string): string {
  return (
    'No LMS API was found. Discovery tried this window, its parent chain and reachable opener parent chains for ' +
    property +
    ' (up to 500 hops per chain; inaccessible properties are skipped).'
  );
}

/** JSON safe to place anywhere in a page: <, >, &, U+2028 and U+2029 as \u escapes. */
export function safeJson(value: unknown): string {
  return JSON.stringify(value).replace(
    /[<>&\u2028\u2029]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}

export function courseDataScript(doc: PublishDocument): string {
  return DATA_PREFIX + safeJson(JSON.stringify(doc)) + DATA_SUFFIX;
}

export function readCourseDataScript(text: string): string | null {
  if (typeof text !== 'string' || !text.startsWith(DATA_PREFIX) || !text.endsWith(DATA_SUFFIX)) return null;
  const literal = text.slice(DATA_PREFIX.length, text.length - DATA_SUFFIX.length);
  try {
    const value = JSON.parse(literal);
    return typeof value === 'string' ? value : null;
  } catch {
    return null;
  }
}

export function validLanguage(language: unknown): language is string {
  return typeof language === 'string' && LANGUAGE.test(language);
}

function escapeAttr(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function launchScript(standard: LmsStandard): string {
  const info = LMS_STANDARD_TABLE[standard];
  const config = {
    standard,
    adapterGlobal: info.adapterGlobal,
    notFound: NOT_FOUND_MESSAGES[standard],
    filePageFailure: FILE_PAGE_FAILURE,
    pageFailure: PAGE_FAILURE,
    offlineLog: OFFLINE_LOG,
    lrsWaitMs: LRS_WAIT_MS,
  };
  return `(function () {
  'use strict';
  var CONFIG = ${safeJson(config)};
  var LANGUAGE = ${LANGUAGE.toString()};
  var root = document.documentElement;
  function filePage() {
    try { return window.location.protocol === 'file:'; } catch (e) { return false; }
  }
  function fail(error) {
    root.setAttribute('lang', 'en');
    var status = document.getElementById('launch-status');
    if (status) {
      status.textContent = filePage() ? CONFIG.filePageFailure : CONFIG.pageFailure;
      status.hidden = false;
    }
    try { console.error('Pelmar: ' + (error && error.message ? error.message : String(error))); } catch (e) {}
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
    var href = String(window.location.href).split('#')[0].split('?')[0];
    return href.slice(0, href.lastIndexOf('/') + 1);
  }
  try {
    if (typeof globalThis.DunmarrowCourseData !== 'string') throw new Error('The course document could not be loaded.');
    var doc = JSON.parse(globalThis.DunmarrowCourseData);
    var runtime = globalThis.DunmarrowRuntime;
    if (!runtime || typeof runtime.createPlayer !== 'function') throw new Error('The course player could not be loaded.');
    var lms = globalThis[CONFIG.adapterGlobal];
    var found = null;
    if (CONFIG.standard === 'xapi') {
      var activityId = doc && doc.tracking && doc.tracking.xapi ? doc.tracking.xapi.activityId : undefined;
      found = typeof activityId === 'string' ? lms.discover(window, activityId) : lms.discover(window);
    } else {
      found = lms.discover(window);
    }
    var adapter;
    if (found) {
      adapter = CONFIG.standard === 'scorm12' || CONFIG.standard === 'scorm2004'
        ? lms.createAdapter(found)
        : lms.createAdapter(found, window.fetch.bind(window));
    } else {
      adapter = new runtime.NullTrackingAdapter();
    }
    var embedded, hasOpener;
    try { embedded = window.parent !== window; } catch (e) { embedded = true; }
    try { hasOpener = !!window.opener; } catch (e) { hasOpener = true; }
    var explicitLms = false;
    try {
      explicitLms = !filePage() && new URLSearchParams(window.location.search).get('pelmarLms') === '1';
    } catch (e) { explicitLms = false; }
    var expected = CONFIG.standard === 'cmi5' || explicitLms || embedded || hasOpener;
    if (!found && expected) {
      adapter.initialize = function () { return false; };
      adapter.getInitializationError = function () { return { code: 'API_NOT_FOUND', message: CONFIG.notFound }; };
    } else if (!found) {
      console.log(CONFIG.offlineLog);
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
    if (!doc || typeof doc !== 'object' || Array.isArray(doc) || typeof doc.title !== 'string') throw new Error('Invalid course document.');
    document.title = doc.title;
    if (typeof doc.language === 'string' && LANGUAGE.test(doc.language)) root.setAttribute('lang', doc.language);
    var start = function () {
      try {
        var player = runtime.createPlayer({ document: doc, assets: assets, tracking: adapter });
        player.mount(document.getElementById('course'));
      } catch (error) {
        fail(error);
      }
    };
    // An LRS answers later: the session and its saved state are fetched before the player asks for them.
    if (found && typeof adapter.whenIdle === 'function') {
      adapter.initialize();
      var waited = false;
      var go = function () { if (!waited) { waited = true; start(); } };
      setTimeout(go, CONFIG.lrsWaitMs);
      adapter.whenIdle().then(go, go);
    } else {
      start();
    }
  } catch (error) {
    fail(error);
  }
})();`;
}

export interface LaunchPageOptions {
  fontStylesheet: boolean;
  language?: unknown;
}

export function lmsLaunchPage(standard: LmsStandard, options: LaunchPageOptions): string {
  const info = LMS_STANDARD_TABLE[standard];
  const lang = validLanguage(options.language) ? ` lang="${escapeAttr(options.language)}"` : '';
  const fonts = options.fontStylesheet ? `<link rel="stylesheet" href="${FONT_STYLESHEET}">\n` : '';
  return `<!DOCTYPE html>
<html${lang}>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pelmar course</title>
${fonts}<style>
html, body, #course { margin: 0; padding: 0; width: 100%; height: 100%; }
body { font-family: system-ui, sans-serif; }
#launch-status, #launch-fallback { position: fixed; top: 16px; right: 16px; bottom: 16px; left: 16px; z-index: 2147483647; background: #ffffff; color: #8b1621; padding: 24px; border: 2px solid #8b1621; margin: 0; }
#launch-status[hidden], #launch-fallback[hidden] { display: none; }
</style>
</head>
<body>
<main id="course" aria-label="Course"></main>
<p id="launch-status" role="alert" hidden></p>
<p id="launch-fallback">${FALLBACK_TEXT}</p>
<script>document.getElementById('launch-fallback').hidden = true;</script>
<script src="${info.adapterFile}"></script>
<script src="course-data.js"></script>
<script src="runtime.js"></script>
<script>
${launchScript(standard)}
</script>
</body>
</html>
`;
}
