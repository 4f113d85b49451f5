// The off-screen scan page: the pre-publish accessibility check over one slide or all; its report
// goes to the renderer as the page's one message. Kept apart from the render page, whose captures
// would otherwise parse the checker every time.
import { createPlayer } from '@dunmarrow/runtime';
import axe from 'axe-core';
import { accessibilityScan } from '../../../packages/publisher/src/a11y/scan';
import { assetUrl, failWith, post, readData, withoutScripts } from './page-common';

async function scan(): Promise<void> {
  const data = readData();
  const all = withoutScripts(data.document);
  const doc = data.slideId === null ? all : { ...all, slides: all.slides.filter((s) => s?.id === data.slideId) };
  const report = await accessibilityScan({
    document: doc,
    axe,
    assets: (a) => assetUrl(data, a),
    createPlayer: (options) => createPlayer({ ...options, seed: 1 }) as never,
  });
  post(report);
}

scan().catch(failWith);
