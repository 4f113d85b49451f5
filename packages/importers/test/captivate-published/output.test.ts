// The whole converted document of varied published packages, held in files: a change meant to make
// the import cheaper must leave every byte of it, and the text-run counts, as they were.
import { describe, expect, it } from 'vitest';
import { importPublishedCaptivate } from '../../src/captivate/published/import.js';
import { memoryReader } from '../helpers/memory-reader.js';
import { captivateFiles, cpm, newerScript, radio, v11Item, award, type PackageOptions } from './package.js';

const caption = (text: string, style = 'color:#333333;font-size:18px;font-family:Arial;') =>
  `<div style="text-align:left;"><span style="${style}">${text}</span></div>`;

// Captions with the white space and entities the text reader normalises, keys written with and
// without blanks round the colon, asset paths in both quotes, and items the scan must not take.
const V11 = cpm(
  [
    `Slide1:{lb:'Welcome &amp; more',id:101,si:[{n:'Cap_1',t:589},{n:'Cap_2',t:589},{n:'Pic_1',t:15},{n:'Grp_1',t:612}],v:true,bc:'#ffffff'}`,
    `Slide1c:{b:[0,0,1024,627],ip:"dr/bg1.png",dn:'Slide1'}`,
    v11Item(
      'Cap_1',
      `type:589,apsn:'Slide1',vt:'${caption('Fire  exit\\tdoor&nbsp;&nbsp;here<br>next line')}'`,
      `[10,10,410,60]`,
    ),
    v11Item(
      'Cap_2',
      `type:589,apsn:'Slide1',vt:'${caption('Çà et là, Ω — ﬁne\u00a0print', 'color:#ff0000;font-weight:bold;font-style:italic;')}'`,
      `[10,70,410,120]`,
    ),
    v11Item('Pic_1', `type:15,apsn:'Slide1',ip:'dr/pic.png'`, `[500,100,700,300],ip:'dr/pic.png'`),
    `Grp_1 : {type:612,apsn:'Slide1',mdi:'Grp_1c'},Grp_1c : {b:[20,400,220,500],bc:'#00ff00',fa:40,sw:1}`,
    `$odd_1:{type:589,apsn:'Slide1',mdi:'$odd_1c',vt:'${caption('A dollar key')}'},$odd_1c:{b:[600,10,900,60]}`,
    `9lead:{type:589,apsn:'Slide1',mdi:'9leadc',vt:'${caption('A key starting with a digit')}'}`,
    `x.inner:{type:589,apsn:'Slide2',mdi:'innerc',vt:'${caption('After a dot')}'},innerc:{b:[10,10,300,60]}`,
    `note:{s:'a:\\'dr/escaped.png\\'',t:"k:'dr/inside.png' m:\\"dr/bs\\\\x.png\\"",u:'dr/quoted.png'}`,
    `Slide2:{lb:'Second',id:202,si:[{n:'Go_1',t:13},{n:'Lost_1',t:589},{n:'Grp_2',t:1268}],v:true,bc:'#eeeeee'}`,
    v11Item('Grp_2', `type:1268,apsn:'Slide2'`, `[100,100,500,400]`),
    ...['Mem_c', 'Mem_a', 'Mem_b'].map((id, i) =>
      v11Item(
        id,
        `type:589,apsn:'Slide2',parentGroup:'Grp_2',vt:'${caption(`Member ${id}`)}'`,
        `[${110 + i * 10},120,400,160]`,
      ),
    ),
    v11Item('Go_1', `type:13,apsn:'Slide2',oca:'cp.goToSlide(0, 101);cp.show("Cap_1");'`, `[300,300,400,350]`),
    v11Item('Lost_1', `type:589,apsn:'Slide2',vt:'${caption('   Unplaced   caption   ')}'`, `[10,10,11,12]`),
    v11Item('Stray_1', `type:589,apsn:'Slide77',vt:'${caption('No slide of its own')}'`, `[10,10,200,50]`),
    `Slide3:{lb:'',id:303,v:false,bc:'#ffffff'}`,
  ].join(',\n'),
);

const NEWER =
  newerScript('[{"text":"Red","optionId":"a"},{"text":"Blue","optionId":"b"}]', [award(0), award(10)]).replace(
    /\n};$/,
    ',\n',
  ) +
  ` Slide11: { lb: 'Second  page', si: [{ n: 'Text_1', t: 19 }] },\n Text_1: { type: 19, tag: 'text', mdi: 'Text_1c', apsn: 'Slide11', text: '{"blocks":[{"text":"Line one\\\\n  Line\\\\ttwo ","inlineStyleRanges":[{"style":"color:#123456"}]}]}' },\n Text_1c: { b: [0, 0, 400, 80], ip: 'dr/pic.png' },\n Box_1: { type: 612, tag: 'container-box', mdi: 'Box_1c', apsn: 'Slide11', parentGroup: '' },\n ${['Kid_b', 'Kid_a'].map((k) => `${k}: { type: 19, tag: 'text', mdi: '${k}c', apsn: 'Slide11', parentGroup: 'Box_1', text: '{"blocks":[{"text":"In ${k}"}]}' }`).join(',\n ')},\n ${radio('Radio_2', 'Slide11', '[{"text":"Yes","optionId":"y"}]', ['cp.jumpToNextSlide();'])}\n};`;

const PACKAGES: Array<[string, PackageOptions]> = [
  ['version-11', { script: V11, slides: ['Slide1', 'Slide2'], files: { 'dr/bg1.png': 'x', 'dr/pic.png': 'x' } }],
  [
    'newer',
    {
      version: '12.3.0',
      scripts: ['project.js'],
      slides: ['Slide10', 'Slide11'],
      script: NEWER,
      contentReporting: { CCCriteria: 'quiz', CCData: 80 },
      files: { 'dr/pic.png': 'x' },
    },
  ],
];

describe('converted published documents', () => {
  it.each(PACKAGES)('%s package converts to the held document', async (name, options) => {
    const result = await importPublishedCaptivate(memoryReader(captivateFiles(options)));
    const held = { document: result.document, textRuns: result.textRuns };
    await expect(JSON.stringify(held, null, 2) + '\n').toMatchFileSnapshot(
      `../fixtures/captivate-published-output/${name}.json`,
    );
  });
});
