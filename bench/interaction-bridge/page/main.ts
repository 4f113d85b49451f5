// "get" round trips from an inline interaction through the player, against the same client
// answered by a bare echo in the page.
import { buildSandboxedInteractionHtml, createPlayer } from '../../../packages/runtime/src/index';

const GAME = `<script>
addEventListener('message', async (e) => {
  if (e.source !== parent || !e.data || e.data.bench !== 'go') return;
  const times = [];
  for (let i = 0; i < e.data.n; i++) {
    const t = performance.now();
    await Dunmarrow.get('score');
    times.push(performance.now() - t);
  }
  parent.postMessage({ bench: 'done', times }, '*');
});
parent.postMessage({ bench: 'ready' }, '*');
</script>`;

const message = (from: () => Window | null | undefined, kind: string) =>
  new Promise<any>((done) => {
    const on = (e: MessageEvent) => {
      if (e.source !== from() || e.data?.bench !== kind) return;
      removeEventListener('message', on);
      done(e.data);
    };
    addEventListener('message', on);
  });

const p95 = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length * 0.95)]!;

async function measure(frame: () => Window | null | undefined, ready: Promise<unknown>, n: number) {
  await ready;
  const done = message(frame, 'done');
  frame()!.postMessage({ bench: 'go', n }, '*');
  return p95((await done).times);
}

async function player(n: number): Promise<number> {
  let frame: HTMLIFrameElement | null = null;
  const ready = message(() => frame?.contentWindow, 'ready');
  const p = createPlayer({
    document: {
      id: 'bench',
      canvas: { width: 400, height: 300 },
      assets: [{ id: 'game', type: 'document', uri: 'data:text/html,' + encodeURIComponent(GAME) }],
      variables: [{ id: 'v', name: 'score', type: 'number', kind: 'user', defaultValue: 1, exposure: { read: true } }],
      slides: [
        {
          id: 's',
          objects: [
            {
              id: 'web',
              type: 'webObject',
              bounds: { x: 0, y: 0, width: 400, height: 300 },
              web: { url: 'about:blank', interaction: { entryAssetId: 'game' } },
            },
          ],
        },
      ],
    } as never,
    assets: (a: { uri?: string }) => a.uri ?? null,
  });
  p.mount(document.getElementById('host')!);
  frame = document.querySelector('iframe');
  try {
    return await measure(() => frame?.contentWindow, ready, n);
  } finally {
    p.dispose();
  }
}

async function reference(n: number): Promise<number> {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts');
  const echo = (e: MessageEvent) => {
    if (e.source !== frame.contentWindow || e.data?.channel !== 'dunmarrow-interaction') return;
    frame.contentWindow!.postMessage(
      {
        channel: 'dunmarrow-interaction',
        version: 1,
        type: 'response',
        requestId: e.data.requestId,
        ok: true,
        value: 1,
      },
      '*',
    );
  };
  addEventListener('message', echo);
  const ready = message(() => frame.contentWindow, 'ready');
  frame.srcdoc = buildSandboxedInteractionHtml(GAME);
  document.body.append(frame);
  try {
    return await measure(() => frame.contentWindow, ready, n);
  } finally {
    removeEventListener('message', echo);
    frame.remove();
  }
}

Object.assign(window, { bench: { player, reference } });
