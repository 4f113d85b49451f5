import { createCourseApi, createScriptContext, type CourseScriptHost, type ScriptContext } from './course-api';

// prettier-ignore
export const RESERVED_WINDOW_NAMES: ReadonlySet<string> = new Set(
  ('window self globalThis top parent frames length closed name location history navigator screen document ' +
  'customElements performance origin status opener frameElement visualViewport innerWidth innerHeight outerWidth ' +
  'outerHeight scrollX scrollY pageXOffset pageYOffset screenX screenY screenLeft screenTop devicePixelRatio ' +
  'localStorage sessionStorage indexedDB crypto caches isSecureContext crossOriginIsolated GetPlayer course ' +
  'cpAPIInterface cp DS _player __DUNMARROW_HARNESS__ API API_1484_11 eval Function Object Array String Number ' +
  'Boolean Symbol Error TypeError RangeError SyntaxError ReferenceError Math Date JSON RegExp Promise Map Set ' +
  'WeakMap WeakSet Proxy Reflect Intl console setTimeout clearTimeout setInterval clearInterval ' +
  'requestAnimationFrame cancelAnimationFrame queueMicrotask fetch XMLHttpRequest WebSocket Worker URL ' +
  'URLSearchParams Blob File FormData Headers Request Response Event CustomEvent EventTarget Node Element ' +
  'HTMLElement Document MutationObserver ResizeObserver IntersectionObserver alert confirm prompt print open close ' +
  'focus blur scroll scrollTo scrollBy getComputedStyle matchMedia postMessage addEventListener ' +
  'removeEventListener dispatchEvent atob btoa structuredClone parseInt parseFloat isNaN isFinite decodeURI ' +
  'decodeURIComponent encodeURI encodeURIComponent undefined NaN Infinity break case catch class const continue ' +
  'debugger default delete do else enum export extends false finally for function if import in instanceof let new ' +
  'null return super switch this throw true try typeof var void while with yield implements interface package ' +
  'private protected public static await arguments').split(' '),
);

const FOREIGN_IDS = ['slide', 'div_Slide', 'preso', 'story_content', 'slide_window', 'frame'];
const FOREIGN_SELECTOR =
  /(^|[\s>+~,])(#slide|#div_Slide|#preso|#story_content|#slide_window|\.slide-object|\.cp-frameset)(?![\w-])/;
const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
const SHIM_PARAMS = [
  'GetPlayer',
  'course',
  'cpAPIInterface',
  'DS',
  'cp',
  '_player',
  'window',
  'document',
  'globalThis',
  'self',
];
const VIEW_SELF = new Set(['window', 'globalThis', 'self', 'top', 'parent']);

export interface PlayerCourseJs {
  execute(code: string, slideId: string, triggerId: string | null): void;
  installWindow(win: Window): () => void;
  deliverInput(input: { type: string; objectId?: string }): void;
  readonly course: any;
  readonly GetPlayer: () => any;
  readonly cpAPIInterface: any;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The course interface with the shims for scripts written for other players, built per player. */
export function createPlayerCourseJs(host: CourseScriptHost, realWindow?: Window | null): PlayerCourseJs {
  const ctx: ScriptContext = createScriptContext(host);
  const api = createCourseApi(ctx);
  const { doc, resolver, variables } = host;
  const win: any = realWindow ?? (typeof window !== 'undefined' ? window : null);
  const reportedMethods = new Set<string>();
  const collisions = new Set<string>();
  const installed = new Set<string>();
  const privateGlobals = new Map<string, unknown>();

  const internals = (target: string) => ctx.warn('executeJavaScript.playerInternals', 'unsupported', { target });

  // Any step into another player's internals yields another trap; only the first step is reported.
  const trap = (root: string | null, extra?: Record<string, unknown>): any => {
    const fn = function () {};
    return new Proxy(fn, {
      get(_t, key) {
        if (key === Symbol.toPrimitive) return () => '';
        if (typeof key === 'symbol') return undefined;
        if (key === 'toString' || key === 'valueOf') return () => '';
        if (extra && Object.hasOwn(extra, key)) return extra[key];
        if (root) internals(`${root}.${key}`);
        return trap(null);
      },
      set(_t, key) {
        if (root && typeof key === 'string') internals(`${root}.${key}`);
        return true;
      },
      apply() {
        if (root) internals(`${root}()`);
        return trap(null);
      },
      construct() {
        if (root) internals(`${root}()`);
        return trap(null);
      },
      has: () => true,
      defineProperty: () => true,
      deleteProperty: () => true,
    });
  };

  // Known methods work; any other name answers with a function that does nothing, reported once.
  const surface = (action: string, methods: Record<string, unknown>, assignable: boolean) =>
    new Proxy(methods, {
      get(target, key) {
        if (typeof key === 'symbol') return undefined;
        if (Object.hasOwn(target, key)) return target[key];
        if (!reportedMethods.has(`${action}.${key}`)) {
          reportedMethods.add(`${action}.${key}`);
          ctx.warn(action, 'unsupported', { problem: 'unknownMethod', method: key });
        }
        return () => undefined;
      },
      set(_t, key) {
        if (!assignable && typeof key === 'string') internals(`${action}.${key}`);
        return true;
      },
    });
  const player = surface(
    'GetPlayer',
    {
      GetVar: (name: unknown) => ctx.readVariable('GetPlayer.GetVar', name),
      SetVar: (name: unknown, value: unknown) => ctx.writeVariable('GetPlayer.SetVar', name, value),
    },
    true,
  );
  const cpSurface = (action: string) =>
    surface(
      action,
      {
        getVariableValue: (name: unknown) => ctx.readVariable(`${action}.getVariableValue`, name),
        setVariableValue: (name: unknown, value: unknown) =>
          ctx.writeVariable(`${action}.setVariableValue`, name, value),
      },
      false,
    );
  const cpAPIInterface = cpSurface('cpAPIInterface');
  const GetPlayer = () => player;
  const cp = trap('cp', { vm: cpSurface('cp.vm') });
  const DS = trap('DS');
  const playerTrap = trap('_player');

  const captivate = (() => {
    const format = doc.source?.format ?? '';
    return (
      ['captivate', 'captivateClassic', 'captivateModern'].includes(format) ||
      /captivate/i.test(String(doc.source?.generator ?? ''))
    );
  })();
  const collides = (name: string) => RESERVED_WINDOW_NAMES.has(name) || (!installed.has(name) && !!win && name in win);
  // Captivate user variables reachable as globals, each collision reported once.
  const globalVariables = () => {
    if (!captivate) return [];
    const out: Array<{ id: string; name: string }> = [];
    for (const v of doc.variables ?? []) {
      if (v?.kind !== 'user' || typeof v.name !== 'string' || !IDENTIFIER.test(v.name)) continue;
      if (out.some((o) => o.name === v.name)) continue;
      if (collides(v.name)) {
        if (!collisions.has(v.name)) {
          collisions.add(v.name);
          ctx.warn('cpWindowVariable', 'invalid', { problem: 'windowPropertyCollision', name: v.name });
        }
        continue;
      }
      out.push({ id: v.id, name: v.name });
    }
    return out;
  };
  const variableByGlobal = (name: string) =>
    captivate && !RESERVED_WINDOW_NAMES.has(name) && IDENTIFIER.test(name)
      ? (doc.variables ?? []).find((v) => v?.kind === 'user' && v.name === name)
      : undefined;

  const bound = new WeakMap<object, unknown>();
  const through = (target: any, key: PropertyKey) => {
    const value = Reflect.get(target, key);
    if (typeof value !== 'function') return value;
    let b = bound.get(value);
    if (!b) {
      b = new Proxy(value, { apply: (f, _self, args) => Reflect.apply(f, target, args) });
      bound.set(value, b);
    }
    return b;
  };

  const documentShim = win?.document
    ? new Proxy(win.document, {
        get(d, key) {
          if (key === 'getElementById')
            return (id: unknown) => {
              if (typeof id === 'string' && FOREIGN_IDS.includes(id)) {
                internals(`document.getElementById(${id})`);
                return null;
              }
              return d.getElementById(id as string);
            };
          if (key === 'querySelector' || key === 'querySelectorAll')
            return (sel: unknown) => {
              if (typeof sel === 'string' && FOREIGN_SELECTOR.test(sel)) {
                internals(`document.${key}(${sel})`);
                return key === 'querySelector' ? null : d.querySelectorAll(':not(*)');
              }
              return d[key](sel as string);
            };
          return through(d, key);
        },
        set: (d, key, value) => Reflect.set(d, key, value),
      })
    : null;

  const shims: Record<string, unknown> = { GetPlayer, course: api.course, cpAPIInterface, cp, DS, _player: playerTrap };
  const view: any = new Proxy(win ?? {}, {
    get(target, key) {
      if (typeof key === 'string') {
        if (VIEW_SELF.has(key)) return view;
        if (key === 'document') return documentShim;
        if (Object.hasOwn(shims, key)) return shims[key];
        const v = variableByGlobal(key);
        if (v) return variables.get(v.id);
        if (privateGlobals.has(key)) return privateGlobals.get(key);
      }
      return through(target, key);
    },
    set(_target, key, value) {
      if (typeof key !== 'string' || Object.hasOwn(shims, key) || VIEW_SELF.has(key) || key === 'document') return true;
      const v = variableByGlobal(key);
      if (v && !collides(key)) ctx.writeVariable('cpWindowVariable', key, value);
      else privateGlobals.set(key, value);
      return true;
    },
    has: (target, key) =>
      (typeof key === 'string' && (Object.hasOwn(shims, key) || privateGlobals.has(key))) || Reflect.has(target, key),
  });

  const scriptsOff = () =>
    host.editorPage === true ||
    resolver.resolve('player.runCourseJavaScript', doc.player?.runCourseJavaScript).value === false;

  const execute = (code: string, slideId: string, triggerId: string | null) => {
    if (scriptsOff()) {
      host.emit({
        type: 'actionSkipped',
        action: 'executeJavaScript',
        reason: 'executeJavaScript',
        triggerId,
        slideId,
        detail: { codeLength: code.length },
      });
      return;
    }
    const outer = ctx.running;
    ctx.running = { slideId, triggerId };
    const locals = new Map<string, unknown>();
    const start = new Map<string, unknown>();
    const ids = new Map<string, string>();
    for (const v of globalVariables()) {
      const value = variables.get(v.id);
      locals.set(v.name, value);
      start.set(v.name, value);
      ids.set(v.name, v.id);
    }
    // A variable written during the script shows in its local at once.
    const unsubscribe = locals.size
      ? variables.subscribe((change) => {
          for (const [name, id] of ids) if (id === change.variableId) locals.set(name, change.value);
        })
      : null;
    // Bare names resolve to the locals, then through the window view, so new globals stay private.
    const scope = new Proxy(Object.create(null), {
      has: (_t, key) => typeof key === 'string' && !SHIM_PARAMS.includes(key) && !key.startsWith('__dm'),
      get(_t, key) {
        if (key === Symbol.unscopables) return undefined;
        if (typeof key === 'string' && locals.has(key)) return locals.get(key);
        return view[key];
      },
      set(_t, key, value) {
        if (typeof key === 'string' && locals.has(key)) locals.set(key, value);
        else view[key] = value;
        return true;
      },
    });
    let failed: unknown = null;
    let threw = false;
    try {
      const compiled = new Function(
        '__dmScope',
        '__dmArgs',
        `with (__dmScope) { return (function (${SHIM_PARAMS.join(', ')}) {\n${code}\n}).apply(this, __dmArgs); }`,
      );
      compiled.call(view, scope, [
        GetPlayer,
        api.course,
        cpAPIInterface,
        DS,
        cp,
        playerTrap,
        view,
        documentShim,
        view,
        view,
      ]);
    } catch (error) {
      threw = true;
      failed = error;
    } finally {
      unsubscribe?.();
      for (const [name, value] of locals)
        if (!Object.is(value, start.get(name))) {
          try {
            variables.set(ids.get(name)!, value);
          } catch {
            // The store reports its own refusals.
          }
        }
      ctx.running = outer;
    }
    if (threw)
      host.emit({ type: 'actionFailed', action: 'executeJavaScript', triggerId, slideId, error: message(failed) });
    else
      host.emit({
        type: 'actionExecuted',
        action: 'executeJavaScript',
        triggerId,
        slideId,
        detail: { codeLength: code.length },
      });
  };

  const installWindow = (target: Window) => {
    if (host.editorPage === true || doc.player?.runCourseJavaScript === false) return () => undefined;
    const t: any = target;
    const undo: Array<() => void> = [];
    const define = (name: string, descriptor: PropertyDescriptor) => {
      const before = Object.getOwnPropertyDescriptor(t, name);
      try {
        Object.defineProperty(t, name, { configurable: true, enumerable: false, ...descriptor });
      } catch {
        return;
      }
      installed.add(name);
      undo.push(() => {
        installed.delete(name);
        if (before) Object.defineProperty(t, name, before);
        else delete t[name];
      });
    };
    define('GetPlayer', { value: GetPlayer, writable: true });
    define('cpAPIInterface', { value: cpAPIInterface, writable: true });
    define('cp', { value: cp, writable: true });
    for (const v of globalVariables())
      define(v.name, {
        get: () => variables.get(v.id),
        set: (value) => ctx.writeVariable('cpWindowVariable', v.name, value),
      });
    return () => {
      for (const u of undo.splice(0).reverse()) u();
    };
  };

  return {
    execute,
    installWindow,
    deliverInput: api.deliverInput,
    course: api.course,
    GetPlayer,
    cpAPIInterface,
  };
}

export const createCourseJsCompat = createPlayerCourseJs;
