// Drops onto the editor: the overlay's count, drags from inside the page, the busy refusals and
// where a host drop goes.
import { describe, expect, it, vi } from 'vitest';
import { createDropRouting, type DropRoutingDeps } from '../../src/import/drops';

function setup(overrides: Partial<DropRoutingDeps> = {}) {
  const said: string[] = [];
  const calls: string[] = [];
  const deps: DropRoutingDeps = {
    desktop: true,
    ignored: () => false,
    importBusy: () => false,
    stepBusy: () => false,
    dialogOpen: () => false,
    status: (t) => said.push(t),
    authorizeCourse: async (path) => {
      calls.push(`authorize ${path}`);
      return { projectDir: '/c/Safety' };
    },
    openCourse: async (l) => calls.push(`open ${l.projectDir}`),
    grantImport: async (path) => {
      calls.push(`grant ${path}`);
      return path;
    },
    importPath: async (path) => calls.push(`import ${path}`),
    importFile: async (file) => calls.push(`file ${file.name}`),
    ...overrides,
  };
  return { routing: createDropRouting(deps), said, calls };
}

function dragEvent(type: string, files: string[] = ['a.pptx']): DragEvent {
  const list = files.map((name) => new File([new Uint8Array([1])], name));
  const transfer = {
    types: files.length ? ['Files'] : ['text/plain'],
    items: { length: list.length },
    files: list,
    dropEffect: 'none',
  };
  const e = new Event(type, { cancelable: true }) as DragEvent;
  Object.defineProperty(e, 'dataTransfer', { value: transfer });
  return e;
}

describe('dropped files', () => {
  it('counts nested enters and leaves, and says when several files hover', () => {
    const { routing } = setup();
    routing.page.dragenter(dragEvent('dragenter', ['a.pptx', 'b.pptx']));
    expect(routing.state).toMatchObject({ hovering: true, count: 2, announcement: 'Drop one file at a time.' });
    routing.page.dragenter(dragEvent('dragenter', ['a.pptx', 'b.pptx']));
    routing.page.dragleave(dragEvent('dragleave', ['a.pptx', 'b.pptx']));
    expect(routing.state.hovering).toBe(true);
    routing.page.dragleave(dragEvent('dragleave', ['a.pptx', 'b.pptx']));
    expect(routing.state.hovering).toBe(false);
    const one = dragEvent('dragenter');
    routing.page.dragenter(one);
    expect(routing.state.announcement).toBe('Drop to import. A course file is imported; a .pelmar file opens.');
    expect(one.dataTransfer!.dropEffect).toBe('copy');
  });

  it("counts the shell's paths once a drag from outside has them, and only while it hovers", () => {
    const { routing } = setup();
    routing.shell.over({ paths: ['/in/a.pptx', '/in/b.pptx'] });
    expect(routing.state.hovering).toBe(false);
    routing.shell.enter({ paths: [] });
    expect(routing.state).toMatchObject({ hovering: true, count: 1 });
    routing.shell.over({ paths: [] });
    expect(routing.state.count).toBe(1);
    routing.shell.over({ paths: ['/in/a.pptx', '/in/b.pptx'] });
    expect(routing.state).toMatchObject({ count: 2, announcement: 'Drop one file at a time.' });
    routing.shell.leave();
    expect(routing.state.hovering).toBe(false);
  });

  it('a drag that starts inside the page never shows the overlay, until it has ended', () => {
    const { routing } = setup();
    routing.page.dragstart();
    routing.page.dragenter(dragEvent('dragenter'));
    routing.shell.enter({ paths: [] });
    expect(routing.state.hovering).toBe(false);
    routing.page.settle();
    routing.page.dragenter(dragEvent('dragenter'));
    expect(routing.state.hovering).toBe(true);
  });

  it('while dropping is ignored the drop effect is none and a drop does nothing', async () => {
    const { routing, calls, said } = setup({ ignored: () => true });
    const e = dragEvent('dragover');
    routing.page.dragover(e);
    expect(e.dataTransfer!.dropEffect).toBe('none');
    await routing.dropPaths(['/c/deck.pptx']);
    expect(calls).toEqual([]);
    expect(said).toEqual([]);
  });

  it.each([
    ['an import', { importBusy: () => true }, 'Finish or cancel the current import, then drop the file again.'],
    ['a save', { stepBusy: () => true }, 'Finish the current step, then drop the file again.'],
    ['a dialog', { dialogOpen: () => true }, 'Close the open dialog, then drop the file again.'],
  ])('a drop during %s is refused and changes nothing', async (_name, busy, message) => {
    const { routing, calls, said } = setup(busy);
    await routing.dropPaths(['/c/deck.pptx']);
    expect(said).toEqual([message]);
    expect(calls).toEqual([]);
  });

  it('a refusal of the classification comes before the busy refusal', async () => {
    const { routing, said } = setup({ importBusy: () => true });
    await routing.dropPaths(['/c/a.pptx', '/c/b.pptx']);
    expect(said).toEqual(['Drop one file at a time. Nothing was imported.']);
  });

  it('a host drop of a course file opens it, of another tool imports the granted path', async () => {
    const { routing, calls, said } = setup();
    await routing.dropPaths(['/c/Safety/Safety.pelmar']);
    await routing.dropPaths(['/c/Rise course.zip']);
    expect(calls).toEqual([
      'authorize /c/Safety/Safety.pelmar',
      'open /c/Safety',
      'grant /c/Rise course.zip',
      'import /c/Rise course.zip',
    ]);
    expect(said).toEqual(['Opening Safety.pelmar.', 'Importing Rise course.zip.']);
  });

  it('a host refusal shows its sentence, a reason-less failure the fallback', async () => {
    const { routing, said } = setup({
      grantImport: async () => {
        throw 'Drop the course file on the window again.';
      },
      authorizeCourse: async () => {
        throw {};
      },
    });
    await routing.dropPaths(['/c/deck.pptx']);
    await routing.dropPaths(['/c/a.pelmar']);
    expect(said).toEqual(['Drop the course file on the window again.', 'The dropped file could not be read.']);
  });

  it('in the desktop shell a page drop only ends the overlay; in a browser it imports the file', async () => {
    const desktop = setup();
    desktop.routing.page.dragenter(dragEvent('dragenter'));
    await desktop.routing.page.drop(dragEvent('drop'));
    expect(desktop.routing.state.hovering).toBe(false);
    expect(desktop.calls).toEqual([]);
    const browser = setup({ desktop: false });
    await browser.routing.page.drop(dragEvent('drop', ['Deck.pptx']));
    await browser.routing.page.drop(dragEvent('drop', ['Safety.pelmar']));
    expect(browser.calls).toEqual(['file Deck.pptx']);
    expect(browser.said).toEqual([
      'A .pelmar course file opens in the Pelmar desktop app. Here, use Open project to choose its folder.',
    ]);
  });

  it('a drag without files is left to the page', () => {
    const { routing } = setup();
    const e = dragEvent('dragenter', []);
    const prevent = vi.spyOn(e, 'preventDefault');
    routing.page.dragenter(e);
    expect(prevent).not.toHaveBeenCalled();
    expect(routing.state.hovering).toBe(false);
  });
});
