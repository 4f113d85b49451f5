import { it } from 'vitest';
import { OperationLog } from '../../src/log';
import { MemoryProjectStore } from '../../src/project/store';
import { createToolRegistry } from '../../src/tools/catalogue';
import { exampleCourse } from './example-course';
it('d', async () => {
  const r = createToolRegistry();
  for (const t of r.tools) {
    const doc = exampleCourse(); const s = { doc, log: new OperationLog(doc), author: 'assistant:Test', store: new MemoryProjectStore() };
    const su = t.example.setup; for (const c of Array.isArray(su) ? su : su ? [su] : []) { const o: any = await r.runTool(c.tool, s, c.input); if (!o.ok) console.log('SETUP', t.name, JSON.stringify(o).slice(0, 300)); }
    const out: any = await r.runTool(t.name, s, t.example.input);
    const exp: any = t.example.output;
    const bad = Object.entries(exp).some(([k, v]) => JSON.stringify(out[k]) !== JSON.stringify(v) && !(typeof v === 'object'));
    if (out.ok !== exp.ok || bad) console.log(t.name, JSON.stringify(out).slice(0, 600));
  }
}, 60000);
