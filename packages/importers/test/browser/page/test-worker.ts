// The import worker with a stand-in Captivate Classic importer that returns media bytes.
import { COURSE_IMPORTERS, installImportWorker, type WorkerScope } from '../../../src/index.js';

let handedOut: Uint8Array | null = null;

COURSE_IMPORTERS.cptx = {
  importer: 'stand-in importer',
  run: async ({ reader }) => {
    const media = await reader.readBytes('media/picture.bin');
    handedOut = new Uint8Array(media);
    return {
      document: {
        schemaVersion: '0.1.0',
        id: 'course',
        title: 'Course',
        source: { format: 'captivateClassic', artifact: 'sourceProject' },
        canvas: { layout: 'fixed', width: 960, height: 540 },
        slides: [{ id: 's1', kind: 'content', layout: 'fixed' }],
        assets: [{ id: 'a1', type: 'image', uri: 'media/picture.bin' }],
      },
      assets: new Map([['media/picture.bin', handedOut]]),
    };
  },
};

const scope = self as unknown as WorkerScope & { addEventListener(t: 'message', l: (e: MessageEvent) => void): void };
installImportWorker(scope);
scope.addEventListener('message', (event: MessageEvent) => {
  if ((event.data as { type?: string }).type === 'probe') {
    (self as unknown as { postMessage(m: unknown): void }).postMessage({
      type: 'probe-result',
      detached: handedOut !== null && handedOut.byteLength === 0,
    });
  }
});
