// The ribbon's keyboard walk: one tab stop, arrows move between controls, Ctrl+arrows between
// groups, Up and Down inside a group.

export interface Control {
  group: number;
}

/** The index the key moves to, or undefined when the key is not the ribbon's. */
export function nextControl(controls: readonly Control[], at: number, key: string, ctrl: boolean): number | undefined {
  const n = controls.length;
  if (n === 0) return undefined;
  const group = controls[at]?.group;
  const firstOf = (g: number) => controls.findIndex((c) => c.group === g);
  switch (key) {
    case 'ArrowRight': {
      if (!ctrl) return (at + 1) % n;
      const next = controls.findIndex((c, i) => i > at && c.group !== group);
      return next >= 0 ? next : 0;
    }
    case 'ArrowLeft': {
      if (!ctrl) return (at - 1 + n) % n;
      const start = firstOf(group!);
      if (start < at) return start;
      const previous = controls[(start - 1 + n) % n]!.group;
      return firstOf(previous);
    }
    case 'ArrowDown':
    case 'ArrowUp': {
      const step = key === 'ArrowDown' ? 1 : -1;
      const target = at + step;
      return controls[target]?.group === group ? target : at;
    }
    case 'Home':
      return 0;
    case 'End':
      return n - 1;
    default:
      return undefined;
  }
}
