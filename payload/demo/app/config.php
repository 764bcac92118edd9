<?php
// Demo settings: where the kiosk keeps its data.
return [
    'data_dir' => __DIR__ . '/data',
    'hotfolder' => __DIR__ . '/data/hotfolder',
    'uploads' => __DIR__ . '/data/uploads',
    'orders' => __DIR__ . '/data/orders',
];
