// A command context that is always the current one: views handed it keep the same object while
// the context is built again, so a component is drawn again only when something it reads through
// a computed answer changed, not whenever any part of the window's context did.
import type { CommandContext } from './registry';

export function liveContext(current: () => CommandContext): CommandContext {
  return new Proxy({} as CommandContext, {
    get: (_target, key) => Reflect.get(current(), key),
    has: (_target, key) => Reflect.has(current(), key),
    ownKeys: () => Reflect.ownKeys(current()),
    getOwnPropertyDescriptor: (_target, key) => {
      const found = Reflect.getOwnPropertyDescriptor(current(), key);
      // The empty target holds no properties, so each one it reports must be configurable.
      return found ? { ...found, configurable: true } : undefined;
    },
    set: () => false,
    deleteProperty: () => false,
    defineProperty: () => false,
  });
}
