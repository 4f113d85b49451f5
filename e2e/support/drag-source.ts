// A person dragging files onto the window: the test build's drag source offers the files' URIs and
// moves the pointer through the X test extension, so the window gets a real XDND drop.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';

import { BUILD } from './webdriver';

export interface FileDrag {
  /** Resolves once the pointer, holding the file, is over the middle of the window. */
  over: Promise<void>;
  /** Lets go of the button. */
  release(): void;
  /** The drag source's exit code: 0 when the window took the drop. */
  done: Promise<number>;
}

function drag(args: string[]): FileDrag {
  const child = spawn(join(BUILD, 'pelmar_drag_source'), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const done = new Promise<number>((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => resolve(code ?? -1));
  });
  const over = new Promise<void>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) =>
      line === 'over' ? resolve() : reject(new Error(`The drag did not start (${line}).`)),
    );
    void done.then((code) => reject(new Error(`The drag source ended early (${code}).`)));
  });
  return {
    over,
    release: () => child.stdin.end('\n'),
    done,
  };
}

export const dragFilesOnto = (files: string[], windowTitle = 'Pelmar'): FileDrag => drag([windowTitle, ...files]);
export const dragFileOnto = (file: string, windowTitle = 'Pelmar'): FileDrag => dragFilesOnto([file], windowTitle);

/** A drag of the window's own content with the pointer, from one point of the window to another. */
export const dragWithin = (from: { x: number; y: number }, to: { x: number; y: number }, windowTitle = 'Pelmar') =>
  drag(['--within', windowTitle, ...[from.x, from.y, to.x, to.y].map((n) => String(Math.round(n)))]);
