// Keeps editing and saving a project folder until it is killed; reports each step on stdout.
import { writeSync } from 'node:fs';
import { FolderProjectStore } from '../../src/project/folder-store';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { openRecoverySession } from '../../src/project/recovery';
import { testValidator } from '../fixtures';

const root = process.argv[2]!;
const say = (line: string) => writeSync(1, line + '\n');

async function main() {
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  const session = await openRecoverySession(
    store,
    async () => {},
    () => new Date().toISOString(),
    { validator: testValidator },
  );
  let { doc, log } = session.opened;
  if (session.prompt) ({ doc, log } = await session.restore());
  let x = (doc as any).slides[0].objects[0].bounds.x as number;
  for (let step = 0; ; step++) {
    x += 1;
    log.applyBatch({
      author: 'user',
      label: `Move to ${x}`,
      ops: [{ kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['bounds', 'x'], after: x }],
    });
    if (step % 3 === 2) {
      say(`saving ${x}`);
      await session.save(doc, log, 0);
      say(`saved ${x}`);
    } else {
      say(`checkpointing ${x}`);
      await session.checkpoint(doc, log);
      say(`checkpointed ${x}`);
    }
  }
}

main().catch((error) => {
  say(`error ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
