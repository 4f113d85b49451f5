// What each question's controls currently say, as bounded plain JSON.

const MAX_DEPTH = 64;

function copyJson(value: unknown, depth: number, seen: Set<object>): unknown {
  if (depth > MAX_DEPTH) throw new TypeError('Response must be bounded JSON data');
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new TypeError('Response must be bounded JSON data');
    return value;
  }
  if (typeof value !== 'object') throw new TypeError('Response must be bounded JSON data');
  if (seen.has(value)) throw new TypeError('Response must be bounded JSON data');
  seen.add(value);
  try {
    if (Array.isArray(value)) {
      const out: unknown[] = [];
      for (let i = 0; i < value.length; i += 1) {
        if (!(i in value) || value[i] === undefined) throw new TypeError('Response arrays must contain JSON data');
        out.push(copyJson(value[i], depth + 1, seen));
      }
      return out;
    }
    const proto = Object.getPrototypeOf(value);
    if (proto !== Object.prototype && proto !== null) throw new TypeError('Response must be plain JSON data');
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value)) {
      const desc = Object.getOwnPropertyDescriptor(value, key)!;
      if (desc.get || desc.set) throw new TypeError('Response accessors are not JSON data');
      if (desc.value === undefined) continue;
      out[key] = copyJson(desc.value, depth + 1, seen);
    }
    return out;
  } finally {
    seen.delete(value);
  }
}

export function boundedJson<T = unknown>(value: T): T {
  return copyJson(value, 0, new Set()) as T;
}

export interface ResponseStore {
  get(questionId: string): unknown;
  set(questionId: string, response: unknown, origin?: string): void;
  clear(): void;
  isSeeded(questionId: string): boolean;
  snapshot(): Record<string, unknown>;
  restore(map: unknown): void;
  subscribe(questionId: string, cb: (response: unknown) => void): () => void;
}

export function createResponseStore(onChange?: (questionId: string, response: unknown) => void): ResponseStore {
  const responses = new Map<string, unknown>();
  const seeded = new Set<string>();
  const listeners = new Map<string, Array<(r: unknown) => void>>();
  const notify = (id: string) => {
    const value = responses.has(id) ? boundedJson(responses.get(id)) : undefined;
    for (const cb of [...(listeners.get(id) ?? [])]) cb(value);
    onChange?.(id, value);
  };
  return {
    get: (id) => (responses.has(id) ? boundedJson(responses.get(id)) : undefined),
    set(id, response, origin) {
      if (response === undefined) {
        responses.delete(id);
        seeded.delete(id);
      } else {
        const copy = boundedJson(response);
        responses.set(id, copy);
        if (origin === 'shown') seeded.add(id);
        else seeded.delete(id);
      }
      notify(id);
    },
    clear() {
      const ids = [...responses.keys()];
      responses.clear();
      seeded.clear();
      for (const id of ids) notify(id);
    },
    isSeeded: (id) => responses.has(id) && seeded.has(id),
    snapshot() {
      const out: Record<string, unknown> = {};
      for (const [id, r] of responses) out[id] = boundedJson(r);
      return out;
    },
    restore(map) {
      if (typeof map !== 'object' || map === null || Array.isArray(map))
        throw new TypeError('Response snapshot must be a JSON object');
      const next = boundedJson(map) as Record<string, unknown>;
      const ids = new Set([...responses.keys(), ...Object.keys(next)]);
      const before = new Map(responses);
      responses.clear();
      seeded.clear();
      for (const [id, r] of Object.entries(next)) responses.set(id, r);
      for (const id of ids) if (JSON.stringify(before.get(id)) !== JSON.stringify(responses.get(id))) notify(id);
    },
    subscribe(id, cb) {
      const list = listeners.get(id) ?? [];
      list.push(cb);
      listeners.set(id, list);
      return () => {
        const i = list.indexOf(cb);
        if (i >= 0) list.splice(i, 1);
      };
    },
  };
}
